import { PendingPage } from "../ui/PendingPage";

export default function ConnectionsPage() {
  return <PendingPage title="Connexions" />;
}
