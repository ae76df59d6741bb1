import { PendingPage } from "../ui/PendingPage";

export default function SharesPage() {
  return <PendingPage title="Partages" />;
}
