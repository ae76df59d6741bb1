// What a recording's end raises on whatever page is shown: the dialog of a
// recording that could not be kept, and the message of a failed stop. The
// save has left the recording page by then, so the frame draws them.

import { useId } from "react";

import { invoke } from "../platform/bridge";
import { Dialog } from "../ui/Dialog";
import { recordingPageTexts as texts } from "./recordingPageTexts";
import { useRecordingUiStore } from "./recordingUiStore";
import "./recordingPage.css";

// The folder of a file path (its last part dropped).
export const folderOf = (path: string): string => path.replace(/[\\/][^\\/]*$/, "");

async function openFolder(path: string): Promise<void> {
  try {
    await invoke("open_path_in_finder", { path });
  } catch {
    try {
      await invoke("open_path_in_finder", { path: folderOf(path) });
    } catch {
      // Nothing more to try.
    }
  }
}

function BrokenRecordingDialog({ message, path, onClose }: { message: string; path: string | null; onClose: () => void }) {
  const heading = useId();
  return (
    <Dialog role="alertdialog" labelledBy={heading} className="rec-dialog">
      <h2 id={heading}>{texts.broken.heading}</h2>
      {message ? <p className="rec-dialog-line">{message}</p> : null}
      {path ? <p className="rec-dialog-path">{path}</p> : null}
      <div className="rec-dialog-buttons">
        <button type="button" className="rec-secondary" onClick={onClose}>
          {texts.broken.close}
        </button>
        {path ? (
          <button type="button" className="rec-primary" onClick={() => void openFolder(path)}>
            {texts.broken.openFolder}
          </button>
        ) : null}
      </div>
    </Dialog>
  );
}

export default function RecordingUiOverlays() {
  const broken = useRecordingUiStore((state) => state.brokenRecording);
  const stopError = useRecordingUiStore((state) => state.stopError);
  return (
    <>
      {broken ? <BrokenRecordingDialog message={broken.message} path={broken.path} onClose={() => useRecordingUiStore.getState().setBrokenRecording(null)} /> : null}
      {stopError ? (
        <div className="rec-stop-error" role="alert">
          <strong>{texts.stopFailedTitle}</strong>
          <p>{stopError}</p>
          <button type="button" aria-label={texts.closeError} onClick={() => useRecordingUiStore.getState().setStopError(null)}>
            ×
          </button>
        </div>
      ) : null}
    </>
  );
}
