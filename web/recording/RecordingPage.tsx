import { PendingPage } from "../ui/PendingPage";

export default function ImmersiveRecordingPage() {
  return <PendingPage title="Enregistrement" />;
}
