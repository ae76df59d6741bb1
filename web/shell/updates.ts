// The program's self-update as the page drives it: a silent check for a
// newer version, and a guarded install (one at a time, a free-space floor,
// retries of transient network failures with growing pauses, a bounded
// install step), then a restart. The updater plug-in downloads the archive,
// checks its signature and installs it; the page only steers it.

import { invoke, openChannel } from "../platform/bridge";
import type { BridgeChannel } from "../platform/commands";
import { pageLogger } from "./pageLogger";
import { settings } from "./settings";
import { updateTexts as texts } from "./texts";

export const UPDATE_LIMITS = {
  // In the native command's units (MiB).
  minimumFreeMb: 500,
  attempts: 5,
  // After failed attempt n (1 … 4); any later index waits `laterPauseMs`.
  pausesMs: [3_000, 6_000, 12_000, 24_000],
  laterPauseMs: 48_000,
  // The plug-in's own time-out of the check and of the download.
  pluginTimeoutMs: 1_800_000,
  installTimeoutMs: 180_000,
} as const;

export type UpdaterErrorKind = "network" | "install" | "disk-space" | "unknown";

export class UpdaterError extends Error {
  readonly kind: UpdaterErrorKind;
  readonly attempts: number | undefined;

  constructor(kind: UpdaterErrorKind, message: string, attempts?: number) {
    super(message);
    this.name = "UpdaterError";
    this.kind = kind;
    this.attempts = attempts;
  }
}

export interface UpdateOffer {
  available: boolean;
  version?: string;
  notes?: string;
  date?: string;
}

export interface UpdateProgress {
  phase: "downloading" | "installing";
  downloadedBytes: number;
  totalBytes: number | null;
}

export type AttemptObserver = (attempt: number, total: number) => void;
export type ProgressObserver = (report: UpdateProgress) => void;

export function pauseAfterAttempt(attempt: number): number {
  return UPDATE_LIMITS.pausesMs[attempt - 1] ?? UPDATE_LIMITS.laterPauseMs;
}

// ---- failures

export interface FailureClass {
  kind: "network" | "install";
  transient: boolean;
  text: string;
}

const SIGNATURE_WORDS = ["signature", "minisign", "invalid key", "could not decode"];
const PERMISSION_WORDS = ["permission denied", "privileges", "failed to move the new app"];
const CONNECTION_WORDS = ["timed out", "timeout", "os error 60", "os error 54", "connection reset", "econnreset", "econnaborted", "broken pipe", "dns resolution", "error sending request"];
const RETRIED_STATUSES = new Set([502, 503, 504]);

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

// The first matching row wins.
export function classifyUpdateFailure(error: unknown): FailureClass {
  const text = errorText(error);
  const lower = text.toLowerCase();
  const has = (words: readonly string[]) => words.some((word) => lower.includes(word));
  if (has(SIGNATURE_WORDS)) return { kind: "install", transient: false, text };
  if (has(PERMISSION_WORDS)) return { kind: "install", transient: false, text: texts.cannotWrite };
  const status = /status:\s*(\d{3})(?!\d)/.exec(lower);
  if (status) {
    const transient = RETRIED_STATUSES.has(Number(status[1]));
    return { kind: transient ? "network" : "install", transient, text };
  }
  if (has(CONNECTION_WORDS)) return { kind: "network", transient: true, text };
  return { kind: "install", transient: false, text };
}

export function formatUpdaterErrorMessage(error: unknown, attempts?: number): string {
  const failure = classifyUpdateFailure(error);
  if (failure.kind === "network" && attempts !== undefined) return texts.interrupted(attempts, failure.text, settings.downloadPageUrl);
  if (failure.kind === "install" && failure.text.includes("signature")) return texts.badSignature + failure.text;
  return failure.text;
}

// ---- the check

export async function checkForUpdates(): Promise<UpdateOffer> {
  try {
    const offer = await invoke("plugin:updater|check", { timeout: UPDATE_LIMITS.pluginTimeoutMs });
    if (!offer) return { available: false };
    return {
      available: true,
      version: offer.version,
      ...(offer.notes != null ? { notes: offer.notes } : {}),
      ...(offer.date != null ? { date: offer.date } : {}),
    };
  } catch (error) {
    pageLogger.warn("[Updater] Échec de la vérification de mise à jour:", error);
    return { available: false };
  }
}

// ---- the install

let running = false;

function pause(ms: number): Promise<void> {
  return new Promise((resolve) => window.setTimeout(resolve, ms));
}

async function freeSpaceMb(): Promise<number> {
  try {
    const free: unknown = await invoke("get_available_disk_space_mb");
    return typeof free === "number" && Number.isFinite(free) && free >= 0 ? free : 0;
  } catch (error) {
    pageLogger.warn("[Updater] disk space check failed:", error);
    return 0;
  }
}

interface DownloadMessage {
  event?: string;
  data?: { contentLength?: number | null; chunkLength?: number };
}

// Turns the plug-in's download events into progress reports.
function progressReader(onProgress: ProgressObserver | undefined): (bytes: Uint8Array) => void {
  let downloaded = 0;
  let total: number | null = null;
  return (bytes) => {
    let message: DownloadMessage;
    try {
      message = JSON.parse(new TextDecoder().decode(bytes)) as DownloadMessage;
    } catch {
      return;
    }
    if (message.event === "Started") {
      const length = message.data?.contentLength;
      total = typeof length === "number" ? length : null;
      downloaded = 0;
      onProgress?.({ phase: "downloading", downloadedBytes: downloaded, totalBytes: total });
    } else if (message.event === "Progress") {
      downloaded += message.data?.chunkLength ?? 0;
      onProgress?.({ phase: "downloading", downloadedBytes: downloaded, totalBytes: total });
    } else if (message.event === "Finished") {
      onProgress?.({ phase: "installing", downloadedBytes: downloaded, totalBytes: total });
    }
  };
}

async function download(rid: number, onProgress: ProgressObserver | undefined): Promise<void> {
  const channel: BridgeChannel = openChannel(progressReader(onProgress));
  try {
    await invoke("plugin:updater|download", { rid, onEvent: channel, timeout: UPDATE_LIMITS.pluginTimeoutMs });
  } finally {
    channel.close();
  }
}

async function installWithin(rid: number, ms: number): Promise<void> {
  let timer: number | undefined;
  const hung = new Promise<never>((_, reject) => {
    timer = window.setTimeout(() => reject(new Error(texts.installHung(settings.downloadPageUrl))), ms);
  });
  try {
    await Promise.race([invoke("plugin:updater|install", { rid }), hung]);
  } finally {
    window.clearTimeout(timer);
  }
}

async function runInstall(onAttempt?: AttemptObserver, onProgress?: ProgressObserver): Promise<void> {
  let offer;
  try {
    offer = await invoke("plugin:updater|check", { timeout: UPDATE_LIMITS.pluginTimeoutMs });
  } catch (error) {
    throw new UpdaterError(classifyUpdateFailure(error).kind, formatUpdaterErrorMessage(error), 0);
  }
  if (!offer) return;

  const free = await freeSpaceMb();
  if (free > 0 && free < UPDATE_LIMITS.minimumFreeMb) {
    pageLogger.error(texts.diskSpaceLog(free, UPDATE_LIMITS.minimumFreeMb));
    throw new UpdaterError("disk-space", texts.diskSpace(free, UPDATE_LIMITS.minimumFreeMb), 0);
  }

  const total = UPDATE_LIMITS.attempts;
  for (let attempt = 1; ; attempt++) {
    onAttempt?.(attempt, total);
    try {
      await download(offer.rid, onProgress);
      onProgress?.({ phase: "installing", downloadedBytes: 0, totalBytes: null });
      await installWithin(offer.rid, UPDATE_LIMITS.installTimeoutMs);
    } catch (error) {
      pageLogger.warn(`[Updater] Tentative ${String(attempt)}/${String(total)} échouée:`, error);
      const failure = classifyUpdateFailure(error);
      if (!failure.transient || attempt >= total) throw new UpdaterError(failure.kind, formatUpdaterErrorMessage(error, attempt), attempt);
      await pause(pauseAfterAttempt(attempt));
      continue;
    }
    try {
      await invoke("plugin:process|restart");
    } catch (error) {
      throw new UpdaterError("unknown", errorText(error), attempt);
    }
    return;
  }
}

// Checks again, then downloads, installs and restarts the program. Answers
// only when nothing is offered; otherwise the program restarts or the call
// fails with an UpdaterError.
export async function installAndRelaunch(onAttempt?: AttemptObserver, onProgress?: ProgressObserver): Promise<void> {
  if (running) throw new UpdaterError("unknown", texts.alreadyRunning, 0);
  running = true;
  try {
    await runInstall(onAttempt, onProgress);
  } finally {
    running = false;
  }
}
