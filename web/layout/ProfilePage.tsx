import { PendingPage } from "../ui/PendingPage";

export default function ProfilePage() {
  return <PendingPage title="Profil" />;
}
