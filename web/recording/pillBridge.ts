// What the pill asks of the desktop program: the status, the two levels,
// its sounds switch and shortcut, its canvas, and the events it sends to
// every window. The pill never calls a recording command itself.

import { emit, hasDesktopBridge, invoke, listen, type StopListening } from "../platform/bridge";

export type PillEvent = "floating-pill-start" | "floating-pill-pause" | "floating-pill-resume" | "floating-pill-stop" | "floating-pill-cancel";

export const pillBridge = {
  inShell: (): boolean => hasDesktopBridge(),
  status: (): Promise<unknown> => invoke("get_status"),
  micLevel: (): Promise<unknown> => invoke("get_mic_audio_level"),
  systemLevel: (): Promise<unknown> => invoke("get_system_audio_level"),
  soundsOn: async (): Promise<boolean> => (await invoke("get_floating_pill_sounds")) === true,
  shortcutKey: async (): Promise<string | null> => (await invoke("get_desktop_preferences")).recording_shortcut_key,
  resize: (width: number, height: number): Promise<unknown> => invoke("resize_floating_canvas", { width, height }),
  // Sent with no payload; every window hears it, the main one acts on it.
  send: (name: PillEvent): Promise<void> => emit(name, null),
  onSoundsChanged: (handler: (on: boolean) => void): Promise<StopListening> =>
    listen("pill-sounds-changed", ({ payload }) => handler(payload === true)),
};
