import { PendingPage } from "../ui/PendingPage";

export default function DictionaryPage() {
  return <PendingPage title="Dictionnaire" />;
}
