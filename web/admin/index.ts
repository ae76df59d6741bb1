export const loadAdminPage = () => import("./AdminPage");
// The page's yes/no question and modal panel, for the pages that ask first.
export { AskDialog, AdminModal, type AskDialogProps } from "../ui/AskDialog";
export { SupportTicketList, type SupportTicketListProps } from "./operations/SupportTicketList";
export { SupportTicketThread, type SupportTicketThreadProps } from "./operations/SupportTicketThread";
export { useTicketThread, type TicketCalls, type TicketThreadOptions } from "./operations/useTicketThread";
