// The close of the main window. Once the page says it is ready, the
// program hands a close during a recording to the page instead of quitting
// at once: the page asks the user (the program's warning dialog, Yes/No)
// while a recording or a pause runs, then quits. No question while a save
// dialog is open; a new request while one is handled is ignored.

import { useEffect } from "react";

import { invoke, listen } from "../platform/bridge";
import { isSaveDialogOpen } from "../shell/fileSave";
import { pageLogger } from "../shell/pageLogger";
import { isDesktopShell } from "./recordingBridge";
import { useRecordingUiStore } from "./recordingUiStore";
import { recordingTexts as texts } from "./texts";

import { WINDOW_TRANSITION_END } from "./windowEvents";

export { WINDOW_TRANSITION_END };

export interface CloseParts {
  recording: () => boolean;
  saveDialogOpen: () => boolean;
  // True when the user confirms.
  confirm: () => Promise<boolean>;
  quit: () => Promise<unknown>;
}

export function createCloseHandler(parts: CloseParts): () => Promise<void> {
  let handling = false;
  return async () => {
    if (handling) return;
    handling = true;
    try {
      window.dispatchEvent(new Event(WINDOW_TRANSITION_END));
      if (parts.recording() && !parts.saveDialogOpen() && !(await parts.confirm())) return;
      await parts.quit();
    } catch (error) {
      pageLogger.error("[useMainWindowClose] Erreur fermeture fenêtre:", error);
    } finally {
      handling = false;
    }
  };
}

async function confirmQuit(): Promise<boolean> {
  const answer = await invoke("plugin:dialog|message", {
    message: texts.closeMessage,
    title: texts.closeTitle,
    kind: "warning",
    buttons: "YesNo",
  });
  return answer === "Yes";
}

const handleClose = createCloseHandler({
  recording: () => {
    const { state, showSaveDialog } = useRecordingUiStore.getState();
    return (state === "recording" || state === "paused") && !showSaveDialog;
  },
  saveDialogOpen: isSaveDialogOpen,
  confirm: confirmQuit,
  quit: () => invoke("quit_application"),
});

let readySent = false;

// Says the page is ready (once per page) and listens for close requests;
// returns the function that stops listening.
export function installMainWindowClose(): () => void {
  if (!isDesktopShell()) return () => undefined;
  if (!readySent) {
    readySent = true;
    invoke("notify_frontend_ready").catch(() => undefined);
  }
  let stop: (() => void) | null = null;
  let ended = false;
  listen("main-window-close-requested", () => void handleClose())
    .then((unlisten) => {
      if (ended) unlisten();
      else stop = unlisten;
    })
    .catch(() => undefined);
  return () => {
    ended = true;
    stop?.();
  };
}

export function useMainWindowClose(): void {
  useEffect(() => installMainWindowClose(), []);
}
