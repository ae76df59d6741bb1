import { PendingPage } from "../ui/PendingPage";

export default function ExchangesPage() {
  return <PendingPage title="Réunions" />;
}
