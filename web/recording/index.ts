// What the recording feature offers the rest of the page.
export const loadRecordingPage = () => import("./RecordingPage");
export const loadFloatingPill = () => import("./FloatingPill");

// The door to the native recorder and upload queue.
export * from "./recordingBridge";
export { createSingleFlight, type SingleFlight } from "./singleFlight";
export { recordingTexts } from "./texts";

// The recording state and its synchronisation with the native side.
export const loadRecordingSync = () => import("./RecordingSync");
export const loadRecordingUiOverlays = () => import("./RecordingUiOverlays");
export {
  useRecordingUiStore,
  recordingUiStore,
  formatRecordingDuration,
  type BrokenRecording,
  type RecordingState,
  type PillAction,
  type RecordingRequest,
  type RecordingUiState,
} from "./recordingUiStore";
export { setRecordingStopInProgress } from "./statusPoll";
export { RECORDING_SAVED, WINDOW_TRANSITION_END } from "./windowEvents";
export { pendingRecordingsService, normalizeTitle, type PendingRecording, PENDING_RECORDINGS_CHANGED } from "./pendingRecordings";
export { pendingAutoStartService, type AutoStartEvent, type PendingAutoStart } from "./pendingAutoStart";
export type { AutoSynthesisPopups } from "./autoSynthesisRunner";
export { NoticeBanner, NoticeBannerAction, type NoticeBannerProps, type NoticeVariant } from "./NoticeBanner";
