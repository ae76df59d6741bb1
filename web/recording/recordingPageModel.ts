// The recording page's link between its flows and what it draws: the flows
// call the host, the host reaches the page's latest setters (bound after each
// render). A save goes on after the page is left, through the same host.

import { invoke } from "../platform/bridge";
import type { LayoutContext } from "../shell/routeContext";
import { raiseAlert, stopAlert } from "./alerts";
import { saveRecording, type RecordingPageHost } from "./recordingFlows";
import { recordingPageTexts as texts } from "./recordingPageTexts";
import { randomRecordingTitle } from "./recordingRules";
import { useRecordingUiStore } from "./recordingUiStore";
import { createStillThere, type StillThere } from "./stillThere";

export interface PageBindings {
  navigate: (path: string) => unknown;
  route: LayoutContext | undefined;
  setTitle: (title: string) => void;
  setError: (message: string | null) => void;
  setSaving: (saving: boolean) => void;
  setProgress: (percent: number) => void;
  setDiscardOpen: (open: boolean) => void;
  setDiscarded: (shown: boolean) => void;
}

export interface RecordingPageModel {
  host: RecordingPageHost;
  stillThere: StillThere;
  bind: (bindings: PageBindings) => void;
}

const ignore = () => undefined;

export function createRecordingPageModel(): RecordingPageModel {
  let title = "";
  let bound: PageBindings | null = null;

  const host: RecordingPageHost = {
    title: () => title,
    setTitle: (next) => {
      title = next;
      bound?.setTitle(next);
    },
    setError: (message) => bound?.setError(message),
    forgetReminders: () => stillThere.forget(),
    closeDialogs: () => {
      bound?.setDiscardOpen(false);
      useRecordingUiStore.getState().setShowSaveDialog(false);
    },
    setSaving: (saving) => bound?.setSaving(saving),
    setProgress: (percent) => bound?.setProgress(percent),
    showDiscarded: () => bound?.setDiscarded(true),
    navigate: (path) => void bound?.navigate(path),
    setUploading: (uploading) => bound?.route?.setIsUploading(uploading),
  };

  const stillThere = createStillThere({
    read: () => useRecordingUiStore.getState(),
    announce: (_round, level, seconds) => {
      void invoke("plugin:notification|notify", {
        options: { title: texts.stillThere.notifyTitle(seconds), body: texts.stillThere.alertText(seconds) },
      }).catch(ignore);
      raiseAlert({ level, title: texts.stillThere.alertTitle, text: texts.stillThere.alertText(seconds), tag: "vantrel-still-there" });
    },
    save: () => {
      stopAlert();
      void saveRecording(host, title.trim() || randomRecordingTitle());
    },
  });

  return {
    host,
    stillThere,
    // Bindings kept after the page is left: a running save still lands on
    // the frame's context and the router.
    bind: (bindings) => {
      bound = bindings;
    },
  };
}
