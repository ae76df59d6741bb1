// What the recording page does with the native recorder: start, pause,
// resume, finish, save, cancel, and the requests of the floating pill. The
// page hands in what it shows (title, error, dialogs); the store and the
// native side are reached directly. A save goes on after the page is left.

import { markAutoSynthesisRecordingSession, markOptimisticMeetingForAutoSynthesis, meetingService, useDataStore } from "../data";
import { invoke } from "../platform/bridge";
import { isCurrentlyOnline } from "../shell/onlineStatus";
import { pageLogger } from "../shell/pageLogger";
import { showToast } from "../shell/toasts";
import { addPendingRecording } from "./pendingRecordings";
import {
  desktopCancelRecording,
  desktopGetStatus,
  desktopPauseRecording,
  desktopResumeRecording,
  desktopStartRecording,
  desktopStopRecording,
  recordingBridge,
  type StatusPayload,
} from "./recordingBridge";
import { meetingAppTitle, newRecordingId, pillStopTitle, randomRecordingTitle, recordingErrorText, stopOutcome } from "./recordingRules";
import { recordingPageTexts as texts } from "./recordingPageTexts";
import { useRecordingUiStore, type RecordingRequest } from "./recordingUiStore";
import { setRecordingStopInProgress, startTimeOf } from "./statusPoll";
import { RECORDING_SAVED } from "./windowEvents";

export const SAVED_OFFLINE_TOAST_MS = 5_000;
export const SAVE_PROGRESS_MS = 100;

// What the page shows and the flows change.
export interface RecordingPageHost {
  title: () => string;
  setTitle: (title: string) => void;
  setError: (message: string | null) => void;
  // A new recording: the still-there rounds start again.
  forgetReminders: () => void;
  closeDialogs: () => void;
  setSaving: (saving: boolean) => void;
  setProgress: (percent: number) => void;
  showDiscarded: () => void;
  navigate: (path: string) => void;
  setUploading: (uploading: boolean) => void;
}

const store = () => useRecordingUiStore.getState();
const isActive = () => store().state === "recording" || store().state === "paused";

const ignore = (what: string) => (error: unknown) => pageLogger.warn(`[recording] ${what} failed`, error);

async function askMicrophone(): Promise<void> {
  try {
    if ((await invoke("tcc_status", { kind: "mic" })) === 0) await invoke("request_mic_permission");
  } catch {
    // The start goes on whatever the answer.
  }
}

async function titleFor(host: RecordingPageHost, given?: string): Promise<string> {
  const chosen = given?.trim() ? given.trim() : host.title().trim();
  if (chosen) {
    host.setTitle(chosen);
    return chosen;
  }
  let title: string;
  try {
    const app = await invoke("get_active_video_app");
    title = typeof app === "string" && app.trim() ? meetingAppTitle(app.trim()) : randomRecordingTitle();
  } catch {
    title = randomRecordingTitle();
  }
  host.setTitle(title);
  return title;
}

// Takes over a recording the native side already runs.
function adopt(status: StatusPayload): void {
  const started = startTimeOf(status.recording_started_at_ms) ?? store().desktopStartTime ?? Date.now();
  store().setDesktopStartTime(started);
  store().setState(status.is_paused ? "paused" : "recording");
}

export async function startRecording(host: RecordingPageHost, given?: string): Promise<void> {
  host.setError(null);
  host.forgetReminders();
  await askMicrophone();
  const title = await titleFor(host, given);
  try {
    await desktopStartRecording({ mode: "both", token: recordingBridge.getAuthToken(), title });
  } catch (error) {
    const message = String(error instanceof Error ? error.message : error);
    if (message.toLowerCase().includes("already recording")) {
      try {
        const status = await desktopGetStatus();
        if (status.is_recording) adopt(status);
      } catch {
        // The status poll will show it.
      }
      return;
    }
    host.setError(recordingErrorText(error));
    return;
  }
  store().setDesktopStartTime(Date.now());
  store().setState("recording");
}

export function pauseRecording(): void {
  void desktopPauseRecording().catch(ignore("pause"));
  store().setState("paused");
}

export function resumeRecording(): void {
  void desktopResumeRecording().catch(ignore("resume"));
  store().setState("recording");
}

// "Terminer": the recording pauses and the save dialog opens.
export function finishRecording(host: RecordingPageHost): void {
  pauseRecording();
  if (!host.title().trim()) host.setTitle(randomRecordingTitle());
  store().setShowSaveDialog(true);
}

export async function saveRecording(host: RecordingPageHost, given?: string): Promise<void> {
  const title = (given ?? host.title()).trim();
  if (!title) return;
  host.setSaving(true);
  setRecordingStopInProgress(true);
  store().setState("processing");
  host.setUploading(true);
  host.setProgress(2);

  const offline = !isCurrentlyOnline();
  const duration = store().duration;
  const id = newRecordingId();
  const optimisticId = `optimistic-${id}`;
  try {
    await markAutoSynthesisRecordingSession(title);
    await markOptimisticMeetingForAutoSynthesis(optimisticId);
  } catch (error) {
    ignore("auto-summary mark")(error);
  }
  useDataStore.getState().addMeeting(meetingService.createPendingUploadMeeting(optimisticId, title));
  host.navigate("/meetings");

  const token = recordingBridge.getAuthToken();
  recordingBridge.unsubscribeAll();
  let progress = 2;
  const timer = setInterval(() => {
    if (progress >= 90) return;
    progress += 3;
    host.setProgress(progress);
  }, SAVE_PROGRESS_MS);

  let outcome;
  try {
    outcome = stopOutcome({ ok: true, value: await desktopStopRecording({ token, title }) });
  } catch (error) {
    outcome = stopOutcome({ ok: false, error });
  }
  clearInterval(timer);
  host.setProgress(100);

  // A failed stop is told as such, never as a recording kept for later;
  // the meetings follow-up still looks (the program may have queued a job).
  if (outcome.kind === "broken") {
    store().setBrokenRecording({ message: outcome.message, path: outcome.path });
  } else {
    if (outcome.kind === "failed") {
      pageLogger.warn("[recording] stop failed:", outcome.message);
      store().setStopError(outcome.message);
    } else if (offline) {
      addPendingRecording({ id, title, duration_secs: duration });
      showToast("info", texts.saved.title, texts.saved.text, SAVED_OFFLINE_TOAST_MS);
    }
    window.dispatchEvent(new Event(RECORDING_SAVED));
  }

  host.closeDialogs();
  host.setTitle("");
  store().reset();
  host.setSaving(false);
  host.setUploading(false);
  host.forgetReminders();
  void invoke("set_recording_active", { active: false, paused: false }).catch(ignore("set_recording_active"));
}

export async function cancelRecording(host: RecordingPageHost): Promise<void> {
  host.closeDialogs();
  recordingBridge.unsubscribeAll();
  try {
    await desktopCancelRecording();
  } catch (error) {
    ignore("cancel")(error);
  }
  host.setTitle("");
  store().reset();
  host.forgetReminders();
  host.showDiscarded();
  void invoke("set_recording_active", { active: false, paused: false }).catch(ignore("set_recording_active"));
}

// Nobody would see the save dialog: the main window is hidden to the tray
// (or the page is not visible at all).
export function mainWindowHidden(): boolean {
  return store().mainWindowHidden || (typeof document !== "undefined" && document.visibilityState === "hidden");
}

// The tray's stop and the record shortcut while a recording runs: the save
// dialog, or, with the main window hidden, a save at once under the
// recording's title (the pill's dated title when it has none). The
// program's own notice then says the recording was kept.
async function finishOrSave(host: RecordingPageHost): Promise<void> {
  if (store().state === "processing") return;
  if (!mainWindowHidden()) {
    finishRecording(host);
    return;
  }
  const title = host.title().trim() || pillStopTitle();
  await saveRecording(host, title);
}

// The requests run one after the other: a pause pressed while the start
// before it still waits for the recorder applies to the recording it starts.
// A request waits at most this long for the one before (a stop that waits
// for the backend holds nothing after it for ever).
export const REQUEST_WAIT_MS = 5_000;
let requests: Promise<void> = Promise.resolve();

const atMost = (work: Promise<void>, ms: number): Promise<void> =>
  new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    void work.then(() => {
      clearTimeout(timer);
      resolve();
    });
  });

// A request of the floating pill, the tray or a shortcut, read against the
// native status (the recorder's own state, whatever the page showed), once
// the requests before it are done.
export function runRecordingRequest(host: RecordingPageHost, action: RecordingRequest): Promise<void> {
  const done = atMost(requests, REQUEST_WAIT_MS)
    .then(() => carryOut(host, action))
    .catch(ignore("request"));
  requests = done;
  return done;
}

async function carryOut(host: RecordingPageHost, action: RecordingRequest): Promise<void> {
  let status: StatusPayload | null;
  try {
    status = await desktopGetStatus();
  } catch {
    status = null;
  }
  const recording = status?.is_recording ?? isActive();
  const paused = status ? status.is_recording && status.is_paused : store().state === "paused";
  switch (action) {
    case "start":
      if (!recording) await startRecording(host);
      else if (status) adopt(status);
      return;
    case "pause":
      if (recording && !paused) pauseRecording();
      return;
    case "resume":
      if (recording && paused) resumeRecording();
      return;
    case "toggle-pause":
      if (recording && !paused) pauseRecording();
      else if (recording && paused) resumeRecording();
      return;
    case "stop":
      if (recording) await saveRecording(host, pillStopTitle());
      return;
    case "finish":
      if (recording) await finishOrSave(host);
      return;
    case "toggle":
      if (!recording) await startRecording(host);
      else await finishOrSave(host);
      return;
    case "cancel":
      if (recording) await cancelRecording(host);
      return;
  }
}
