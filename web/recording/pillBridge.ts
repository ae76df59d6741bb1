// What the pill asks of the desktop program: the status, the two levels,
// its sounds switch and shortcut, its canvas, and the events it sends to
// every window. The pill never calls a recording command itself.

import { emit, invoke, listen, type StopListening } from "../platform/bridge";
import { desktopGetStatus, getMicAudioLevel, getSystemAudioLevel, isDesktopShell, recordingBridge, type AudioLevel } from "./recordingBridge";

export type PillEvent = "floating-pill-start" | "floating-pill-pause" | "floating-pill-resume" | "floating-pill-stop" | "floating-pill-cancel";

export const pillBridge = {
  inShell: (): boolean => isDesktopShell(),
  status: (): Promise<unknown> => desktopGetStatus(),
  micLevel: (): Promise<AudioLevel> => getMicAudioLevel(),
  systemLevel: (): Promise<AudioLevel> => getSystemAudioLevel(),
  // The bridge's 50 ms level polling (one read in flight).
  startLevels: (onMic: (level: AudioLevel) => void, onSystem: (level: AudioLevel) => void): void => recordingBridge.startAudioLevelPolling({ onMicLevel: onMic, onSystemLevel: onSystem }),
  stopLevels: (): void => recordingBridge.stopAudioLevelPolling(),
  soundsOn: async (): Promise<boolean> => (await invoke("get_floating_pill_sounds")) === true,
  shortcutKey: async (): Promise<string | null> => (await invoke("get_desktop_preferences")).recording_shortcut_key,
  resize: (width: number, height: number): Promise<unknown> => invoke("resize_floating_canvas", { width, height }),
  // Sent with no payload; every window hears it, the main one acts on it.
  send: (name: PillEvent): Promise<void> => emit(name, null),
  onSoundsChanged: (handler: (on: boolean) => void): Promise<StopListening> => listen("pill-sounds-changed", ({ payload }) => handler(payload === true)),
};
