import { PendingPage } from "../ui/PendingPage";

export default function TemplatesPage() {
  return <PendingPage title="Modèles" />;
}
