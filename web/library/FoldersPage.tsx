import { PendingPage } from "../ui/PendingPage";

export default function FoldersPage() {
  return <PendingPage title="Dossiers" />;
}
