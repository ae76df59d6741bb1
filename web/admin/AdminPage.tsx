import { PendingPage } from "../ui/PendingPage";

export default function AdminPage() {
  return <PendingPage title="Administration" />;
}
