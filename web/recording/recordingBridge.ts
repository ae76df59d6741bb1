// The page's only door to the native recorder and to the native upload
// queue. Every screen that starts, stops or watches a recording, or shows
// the jobs waiting for upload, goes through here. Both windows (main and
// pill) run their own copy; the one state kept is the level-polling timer.

import { hasDesktopBridge, invoke, listen, type StopListening } from "../platform/bridge";
import type { Command, CommandArgs } from "../platform/commands";
import { pageLogger } from "../shell/pageLogger";
import { getSessionToken } from "../shell/session";
import { recordingTexts as texts } from "./texts";

// ---- the native records

export interface StopError {
  kind: "broken_wav" | "other";
  message: string;
  broken_path?: string;
}

export interface StatusPayload {
  is_recording: boolean;
  is_paused: boolean;
  is_system_audio_recording: boolean;
  system_audio_available: boolean;
  system_audio_permission: boolean;
  online: boolean;
  queue_len: number;
  pending_queue_count: number;
  last_result: unknown;
  stop_error?: StopError;
  // Milliseconds since the epoch; read as a number or a numeric text.
  recording_started_at_ms?: number | string;
  recording_duration_secs?: number;
}

export type JobStatus = "pending" | "uploading" | "done" | "failed";

export interface QueueJob {
  id: string;
  file_path: string;
  status: JobStatus;
  retries: number;
  last_error?: string | null;
  updated_at: string;
  result?: unknown;
  title?: string | null;
  duration_secs?: number | null;
  created_at?: string;
  chunked_state?: unknown;
  upload_strategy?: unknown;
  auto_recovered?: boolean;
}

export type QueueStorageSummary = Record<string, unknown>;

export interface MicErrorEvent {
  message: string;
  recoverable: boolean;
  timestamp: string;
}

export interface RecordingHealth {
  stagnant_seconds: number;
  last_size_bytes: number;
  audio_level: number;
  buffers_received: number;
  bytes_written: number;
  never_started: boolean;
  timestamp: string;
}

export type AudioLevel = number | null;
export type Unsubscribe = () => void;

// ---- where the page runs

// True inside the desktop program (its bridge is present).
export function isDesktopShell(): boolean {
  return hasDesktopBridge();
}

function requireShell(): void {
  if (!isDesktopShell()) throw new Error(texts.webMode);
}

// ---- recording commands (each rejects at once outside the program, and
// passes the program's refusal through unchanged inside it)

export interface StartOptions {
  mode?: string | null;
  token?: string | null;
  title?: string | null;
}

export interface StopOptions {
  token?: string | null;
  title?: string | null;
}

// A recorder command and its reply, as the program sends it.
async function recorderCall<C extends Command, T>(cmd: C, args?: CommandArgs<C>): Promise<T> {
  requireShell();
  return (await invoke(cmd, args)) as T;
}

export const desktopStartRecording = (options: StartOptions = {}): Promise<StatusPayload> =>
  recorderCall("start_record", { mode: options.mode ?? "both", token: options.token ?? null, title: options.title ?? null });
export const desktopStopRecording = (options: StopOptions = {}): Promise<StatusPayload> => recorderCall("stop_record", { token: options.token ?? null, title: options.title ?? null });
export const desktopCancelRecording = (): Promise<StatusPayload> => recorderCall("cancel_record");
export const desktopPauseRecording = (): Promise<true> => recorderCall("pause_record");
export const desktopResumeRecording = (): Promise<true> => recorderCall("resume_record");
export const desktopGetStatus = (): Promise<StatusPayload> => recorderCall("get_status");
export const getMicAudioLevel = (): Promise<AudioLevel> => recorderCall("get_mic_audio_level");
export const getSystemAudioLevel = (): Promise<AudioLevel> => recorderCall("get_system_audio_level");
export const checkSystemAudioPermission = (): Promise<boolean> => recorderCall("has_system_audio_permission");

// ---- recorder events

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

const doNothing: Unsubscribe = () => undefined;

// A subscription to a native event; resolves to the function that ends it
// (one that does nothing outside the program).
type SubscribedEvent = "mic-device-error" | "system-audio-died" | "queue-updated" | "main-window-hidden" | "main-window-shown" | PillEventName | TrayOrShortcutEventName;

async function subscribe(name: SubscribedEvent, consumer: (payload: unknown) => void): Promise<Unsubscribe> {
  if (!isDesktopShell()) return doNothing;
  const stop: StopListening = await listen(name, ({ payload }) => consumer(payload));
  return () => {
    try {
      stop();
    } catch {
      // A failed close of a subscription changes nothing for the page.
    }
  };
}

export const isMicErrorEvent = (payload: unknown): payload is MicErrorEvent => isRecord(payload) && typeof payload.message === "string";
export const isRecordingHealth = (payload: unknown): payload is RecordingHealth => isRecord(payload) && typeof payload.stagnant_seconds === "number";

export function onMicDeviceError(consumer: (event: MicErrorEvent) => void): Promise<Unsubscribe> {
  return subscribe("mic-device-error", (payload) => {
    if (isMicErrorEvent(payload)) consumer(payload);
  });
}

export function onSystemAudioDied(consumer: (health: RecordingHealth) => void): Promise<Unsubscribe> {
  return subscribe("system-audio-died", (payload) => {
    if (isRecordingHealth(payload)) consumer(payload);
  });
}

// The floating pill's buttons, as the main window hears them (they carry nothing).
export const PILL_EVENTS = {
  "floating-pill-start": "start",
  "floating-pill-pause": "pause",
  "floating-pill-resume": "resume",
  "floating-pill-stop": "stop",
  "floating-pill-cancel": "cancel",
} as const;
export type PillEventName = keyof typeof PILL_EVENTS;

export function onFloatingPillEvent(name: PillEventName, consumer: () => void): Promise<Unsubscribe> {
  return subscribe(name, () => consumer());
}

// The tray's recording entries and the two recording shortcuts, as the main
// window hears them (they carry nothing): requests for the recording page,
// whatever page is shown.
export const TRAY_AND_SHORTCUT_EVENTS = {
  "tray-start-recording": "start",
  "tray-pause-recording": "pause",
  "tray-resume-recording": "resume",
  "tray-stop-recording": "finish",
  "global-shortcut-toggle-recording": "toggle",
  "global-shortcut-toggle-pause": "toggle-pause",
} as const;
export type TrayOrShortcutEventName = keyof typeof TRAY_AND_SHORTCUT_EVENTS;

export function onTrayOrShortcutEvent(name: TrayOrShortcutEventName, consumer: () => void): Promise<Unsubscribe> {
  return subscribe(name, () => consumer());
}

// The program hid the main window to the tray, or showed it again.
export function onMainWindowShownOrHidden(consumer: (hidden: boolean) => void): Promise<Unsubscribe[]> {
  return Promise.all([subscribe("main-window-hidden", () => consumer(true)), subscribe("main-window-shown", () => consumer(false))]);
}

// ---- the level polling

export const LEVEL_POLL_MS = 50;

export interface LevelConsumers {
  onMicLevel?: (level: AudioLevel) => void;
  onSystemLevel?: (level: AudioLevel) => void;
}

export interface RecordingBridge {
  audioLevelInterval: ReturnType<typeof setInterval> | null;
  onMicLevelCallback: ((level: AudioLevel) => void) | null;
  onSystemLevelCallback: ((level: AudioLevel) => void) | null;
  startAudioLevelPolling(consumers?: LevelConsumers): void;
  stopAudioLevelPolling(): void;
  unsubscribeAll(): void;
  getAuthToken(): string | null;
}

// A native float that is not finite arrives as null; anything else that is
// not a number reads as null too.
const levelOf = (value: unknown): AudioLevel => (typeof value === "number" && Number.isFinite(value) ? value : null);

// The polling's generation: a read of an earlier polling is dropped.
let levelGeneration = 0;
let levelTickRunning = false;

async function levelTick(mic: ((level: AudioLevel) => void) | null, system: ((level: AudioLevel) => void) | null): Promise<void> {
  if (levelTickRunning) return;
  levelTickRunning = true;
  const generation = levelGeneration;
  try {
    if (mic) {
      const level = levelOf(await getMicAudioLevel());
      if (generation !== levelGeneration) return;
      mic(level);
    }
    if (system) {
      const level = levelOf(await getSystemAudioLevel());
      if (generation !== levelGeneration) return;
      system(level);
    }
  } catch {
    // A failed read ends its tick; the next one runs as usual.
  } finally {
    if (generation === levelGeneration) levelTickRunning = false;
  }
}

export const recordingBridge: RecordingBridge = {
  audioLevelInterval: null,
  onMicLevelCallback: null,
  onSystemLevelCallback: null,

  // One tick's reads run one after the other (microphone first); a tick
  // that comes while the previous one's reads still run is skipped (a slow
  // reply would otherwise pile reads up), and a failed read ends its tick
  // silently.
  startAudioLevelPolling(consumers = {}) {
    this.stopAudioLevelPolling();
    const mic = consumers.onMicLevel ?? null;
    const system = consumers.onSystemLevel ?? null;
    this.onMicLevelCallback = mic;
    this.onSystemLevelCallback = system;
    this.audioLevelInterval = setInterval(() => void levelTick(mic, system), LEVEL_POLL_MS);
  },

  stopAudioLevelPolling() {
    if (this.audioLevelInterval === null) return;
    clearInterval(this.audioLevelInterval);
    this.audioLevelInterval = null;
    levelGeneration += 1;
    levelTickRunning = false;
  },

  unsubscribeAll() {
    this.stopAudioLevelPolling();
  },

  getAuthToken: () => getSessionToken(),
};

export const startAudioLevelPolling = (consumers?: LevelConsumers): void => recordingBridge.startAudioLevelPolling(consumers);
export const stopAudioLevelPolling = (): void => recordingBridge.stopAudioLevelPolling();

// ---- the upload queue (empty results outside the program)

export async function listOfflineJobs(): Promise<QueueJob[]> {
  if (!isDesktopShell()) return [];
  try {
    const reply = await invoke("list_jobs");
    return Array.isArray(reply) ? (reply as QueueJob[]) : [];
  } catch (error) {
    pageLogger.warn("[queueService] list_jobs failed:", error);
    return [];
  }
}

export async function retryQueueJob(jobId: string): Promise<QueueJob | null> {
  if (!isDesktopShell()) return null;
  const reply = await invoke("retry_single_job", { jobId });
  return reply === null || reply === undefined || reply === "" ? null : (reply as QueueJob);
}

export async function deleteQueueJob(jobId: string): Promise<boolean> {
  if (!isDesktopShell()) return false;
  return (await invoke("delete_job", { jobId })) === true;
}

export async function getQueueStorageSummary(): Promise<QueueStorageSummary | null> {
  if (!isDesktopShell()) return null;
  try {
    const reply = await invoke("get_queue_storage_summary");
    return isRecord(reply) ? reply : null;
  } catch (error) {
    pageLogger.warn("[queueService] get_queue_storage_summary failed:", error);
    return null;
  }
}

// "queue-updated" carries nothing the page reads.
export function onQueueUpdated(consumer: () => void): Promise<Unsubscribe> {
  return subscribe("queue-updated", () => consumer());
}
