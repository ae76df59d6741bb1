// The close of the main window. Once the page says it is ready, the
// program hands a close during a recording to the page instead of quitting
// at once: the page asks the user (the program's warning dialog) while a
// recording or a pause runs; the confirmation stops and saves the recording
// as the pill's stop does, then quits, within 10 s whatever the stop does.
// No question while a save dialog is open; a new request while one is
// handled is ignored.

import { useEffect } from "react";

import { invoke, listen } from "../platform/bridge";
import { isSaveDialogOpen } from "../shell/fileSave";
import { reportFrontendReady } from "../shell/frontendReady";
import { pageLogger } from "../shell/pageLogger";
import { pendingSubscription } from "../ui/pendingSubscription";
import { desktopStopRecording, isDesktopShell, recordingBridge } from "./recordingBridge";
import { pillStopTitle } from "./recordingRules";
import { useRecordingUiStore } from "./recordingUiStore";
import { setRecordingStopInProgress } from "./statusPoll";
import { recordingTexts as texts } from "./texts";

import { WINDOW_TRANSITION_END } from "./windowEvents";

export { WINDOW_TRANSITION_END };

export interface CloseParts {
  recording: () => boolean;
  saveDialogOpen: () => boolean;
  // True when the user confirms.
  confirm: () => Promise<boolean>;
  // Stops and saves the running recording.
  save: () => Promise<unknown>;
  quit: () => Promise<unknown>;
}

// How long a confirmed close waits for the recording's stop before it quits
// (the quit itself comes on top, well within 10 s).
export const CLOSE_SAVE_WAIT_MS = 8_000;

const waitAtMost = (work: Promise<unknown>, ms: number): Promise<unknown> =>
  new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    work.then(
      () => {
        clearTimeout(timer);
        resolve(undefined);
      },
      (error: unknown) => {
        pageLogger.warn("[useMainWindowClose] arrêt avant fermeture échoué:", error);
        clearTimeout(timer);
        resolve(undefined);
      },
    );
  });

export function createCloseHandler(parts: CloseParts): () => Promise<void> {
  let handling = false;
  return async () => {
    if (handling) return;
    handling = true;
    try {
      window.dispatchEvent(new Event(WINDOW_TRANSITION_END));
      if (parts.recording() && !parts.saveDialogOpen()) {
        if (!(await parts.confirm())) return;
        await waitAtMost(parts.save(), CLOSE_SAVE_WAIT_MS);
      }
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
    buttons: { OkCancelCustom: [texts.closeConfirm, texts.closeCancel] },
  });
  return answer === texts.closeConfirm;
}

// The pill's stop: under the dated title, without the save dialog.
async function saveBeforeQuit(): Promise<unknown> {
  setRecordingStopInProgress(true);
  useRecordingUiStore.getState().setState("processing");
  return desktopStopRecording({ token: recordingBridge.getAuthToken(), title: pillStopTitle() });
}

const handleClose = createCloseHandler({
  recording: () => {
    const { state, showSaveDialog } = useRecordingUiStore.getState();
    return (state === "recording" || state === "paused") && !showSaveDialog;
  },
  saveDialogOpen: isSaveDialogOpen,
  confirm: confirmQuit,
  save: saveBeforeQuit,
  quit: () => invoke("quit_application"),
});

// Says the page is ready (once per page) and listens for close requests;
// returns the function that stops listening.
export function installMainWindowClose(): () => void {
  if (!isDesktopShell()) return () => undefined;
  reportFrontendReady();
  return pendingSubscription(listen("main-window-close-requested", () => void handleClose()));
}

export function useMainWindowClose(): void {
  useEffect(() => installMainWindowClose(), []);
}
