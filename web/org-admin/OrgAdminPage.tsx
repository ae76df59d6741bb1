import { PendingPage } from "../ui/PendingPage";

export default function OrgAdminPage() {
  return <PendingPage title="Administration de l'organisation" />;
}
