import { PendingPage } from "../ui/PendingPage";

export default function SettingsPage() {
  return <PendingPage title="Paramètres" />;
}
