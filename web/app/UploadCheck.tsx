// A page inside the frame, outside the navigation, that marks a recording
// as being sent, for the page tests of the frame's upload guard. Nothing
// links to it.

import { useRouteContext } from "../shell/routeContext";

const texts = {
  title: "Envoi simulé",
  start: "Commencer un envoi",
  stop: "Terminer l'envoi",
  uploading: "Envoi en cours",
  idle: "Aucun envoi",
};

export default function UploadCheck() {
  const context = useRouteContext();
  const { isUploading } = context;
  return (
    <section>
      <h1>{texts.title}</h1>
      <p role="status">{isUploading ? texts.uploading : texts.idle}</p>
      <button type="button" onClick={() => context.setIsUploading(!isUploading)}>
        {isUploading ? texts.stop : texts.start}
      </button>
    </section>
  );
}
