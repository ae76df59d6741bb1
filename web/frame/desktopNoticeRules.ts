// What the native reports' banners and toasts say, and when the session
// toast is due: plain functions of the payloads.

import type { QueueJob } from "../recording";

// The sleep's length: "45s", "2min 5s", "3min", "1h 4min", "2h".
export function sleepDuration(totalSeconds: number): string {
  const seconds = Math.max(0, Math.floor(totalSeconds));
  if (seconds < 60) return `${String(seconds)}s`;
  if (seconds < 3600) {
    const m = Math.floor(seconds / 60);
    const s = seconds % 60;
    return s === 0 ? `${String(m)}min` : `${String(m)}min ${String(s)}s`;
  }
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  return m === 0 ? `${String(h)}h` : `${String(h)}h ${String(m)}min`;
}

// The recovered recordings' length, none when unknown: "40s", "5 min 3s", "1h 2min".
export function recoveredDuration(totalSeconds: number | null | undefined): string | null {
  if (typeof totalSeconds !== "number" || !Number.isFinite(totalSeconds) || totalSeconds <= 0) return null;
  const seconds = Math.floor(totalSeconds);
  if (seconds < 60) return `${String(seconds)}s`;
  if (seconds < 3600) {
    const m = Math.floor(seconds / 60);
    const s = seconds % 60;
    return s > 0 ? `${String(m)} min ${String(s)}s` : `${String(m)} min`;
  }
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  return m > 0 ? `${String(h)}h ${String(m)}min` : `${String(h)}h`;
}

const SESSION_WORDS = ["session expirée", "session expiree", "token manquant", "token d'authentification manquant", "reconnectez-vous"];

// A job that waits for a new sign-in: failed for it, or sent back to
// "pending" by a retry the backend refused for want of a session.
export function waitsForSignIn(job: Pick<QueueJob, "status" | "last_error">): boolean {
  if (job.status !== "failed" && job.status !== "pending") return false;
  const error = (job.last_error ?? "").toLowerCase();
  return SESSION_WORDS.some((words) => error.includes(words));
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;
const textIn = (record: Record<string, unknown>, key: string): string => {
  const value = record[key];
  return typeof value === "string" ? value : "";
};
const numberIn = (record: Record<string, unknown>, key: string): number | null => {
  const value = record[key];
  return typeof value === "number" && Number.isFinite(value) ? value : null;
};

export interface WakeReport {
  sleepSeconds: number;
  wasRecording: boolean;
}
export function wakeReport(payload: unknown): WakeReport | null {
  if (!isRecord(payload)) return null;
  return { sleepSeconds: numberIn(payload, "sleep_duration_secs") ?? 0, wasRecording: payload.was_recording === true };
}

export interface MicChange {
  previous: string;
  current: string;
}
export function micChange(payload: unknown): MicChange | null {
  if (!isRecord(payload)) return null;
  return { previous: textIn(payload, "previous"), current: textIn(payload, "current") };
}

export function silentSeconds(payload: unknown): number | null {
  if (!isRecord(payload)) return null;
  return numberIn(payload, "silent_seconds") ?? 0;
}

export interface Recovery {
  count: number;
  durationSecs: number | null;
}
export function recovery(payload: unknown): Recovery | null {
  if (!isRecord(payload)) return null;
  const count = numberIn(payload, "recovered_count") ?? 0;
  return count > 0 ? { count, durationSecs: numberIn(payload, "total_duration_secs") } : null;
}

export interface QueueWarning {
  backupPath: string;
  message: string;
}
export function queueWarning(payload: unknown): QueueWarning | null {
  if (!isRecord(payload)) return null;
  return { backupPath: textIn(payload, "backup_path"), message: textIn(payload, "message") };
}

export function diskWriteErrors(payload: unknown): number {
  return isRecord(payload) ? (numberIn(payload, "disk_write_errors") ?? 0) : 0;
}
