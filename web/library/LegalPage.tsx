import { PendingPage } from "../ui/PendingPage";

export default function LegalPage() {
  return <PendingPage title="Informations légales" />;
}
