// The page-wide recording state every screen shows; one per window. The
// status poll keeps it in step with the native recorder, the recording page
// drives it.

import { create } from "zustand";

export type RecordingState = "idle" | "recording" | "paused" | "processing";
export type PillAction = "start" | "pause" | "resume" | "stop" | "cancel";
// What the frame hands the recording page: a pill's button, or a tray entry
// or a global shortcut ("finish" is the tray's stop, "toggle" the record
// shortcut, "toggle-pause" the pause shortcut).
export type RecordingRequest = PillAction | "finish" | "toggle" | "toggle-pause";

// A stop whose recording could not be kept: the native message and, when
// known, where the broken file lies.
export interface BrokenRecording {
  message: string;
  path: string | null;
}

export interface RecordingUiState {
  state: RecordingState;
  duration: number;
  isActive: boolean;
  showSaveDialog: boolean;
  desktopStartTime: number | null;
  pendingPillAction: RecordingRequest | null;
  // Raised by a save that ended badly; shown by the frame on any page.
  brokenRecording: BrokenRecording | null;
  stopError: string | null;
  // The program hid the main window (to the tray): nobody sees a dialog.
  mainWindowHidden: boolean;
  setState(state: RecordingState): void;
  setDuration(duration: number): void;
  setDesktopStartTime(time: number | null): void;
  setPendingPillAction(action: RecordingRequest | null): void;
  setShowSaveDialog(open: boolean): void;
  setBrokenRecording(broken: BrokenRecording | null): void;
  setStopError(message: string | null): void;
  setMainWindowHidden(hidden: boolean): void;
  // Back to idle; a request still waiting, a failure still shown and the
  // window's visibility are kept.
  reset(): void;
}

const isActiveState = (state: RecordingState): boolean => state === "recording" || state === "paused";

export const useRecordingUiStore = create<RecordingUiState>()((set) => ({
  state: "idle",
  duration: 0,
  isActive: false,
  showSaveDialog: false,
  desktopStartTime: null,
  pendingPillAction: null,
  brokenRecording: null,
  stopError: null,
  mainWindowHidden: false,
  setState: (state) => set({ state, isActive: isActiveState(state) }),
  setDuration: (duration) => set({ duration }),
  setDesktopStartTime: (desktopStartTime) => set({ desktopStartTime }),
  setPendingPillAction: (pendingPillAction) => set({ pendingPillAction }),
  setShowSaveDialog: (showSaveDialog) => set({ showSaveDialog }),
  setBrokenRecording: (brokenRecording) => set({ brokenRecording }),
  setStopError: (stopError) => set({ stopError }),
  setMainWindowHidden: (mainWindowHidden) => set({ mainWindowHidden }),
  reset: () => set({ state: "idle", duration: 0, isActive: false, showSaveDialog: false, desktopStartTime: null }),
}));

export const recordingUiStore = useRecordingUiStore;

// Minutes and seconds, each at least two digits; minutes never wrap into hours.
export function formatRecordingDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${String(Math.floor(whole / 60)).padStart(2, "0")}:${String(whole % 60).padStart(2, "0")}`;
}
