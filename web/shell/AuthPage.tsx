import { PendingPage } from "../ui/PendingPage";

export default function AuthFormWrapper() {
  return <PendingPage title="Connexion" />;
}
