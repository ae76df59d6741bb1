// The activity tab's rules: which rows may be retried, how a row's duration
// and device read, and the texts of the retry replies.

import type { AdminMeetingRow } from "./allMeetings";

// A meeting of the queue's history: the all-meetings tab's row, with the
// duration the queue measured.
export interface RecentTranscription extends AdminMeetingRow {
  duration_seconds?: number | null;
}

export const STUCK_PROCESSING_MS = 10 * 60_000;
export const UNFINISHED_REFRESH_MS = 5_000;
export const RETRY_REFRESHES_MS = [0, 3_000, 6_000] as const;
export const RETRY_MESSAGE_MS = 2_000;
export const CLEANUP_REFRESHES_MS = [0, 800] as const;
export const CLEANUP_MESSAGE_MS = 5_000;

export const RETRY_PROVIDERS = [
  ["", "Auto"],
  ["voxtral", "Voxtral"],
  ["assemblyai", "AssemblyAI"],
  ["ovh_whisper", "OVH"],
  ["tessaro", "Tessaro"],
] as const;

const FAILED = new Set(["error", "failed"]);

export const isFailed = (row: RecentTranscription): boolean => FAILED.has(row.transcript_status ?? "");
export const isUnfinished = (row: RecentTranscription): boolean => row.transcript_status === "pending" || row.transcript_status === "processing";

// Failed and waiting rows may be retried, and a row that has been
// processing for more than ten minutes.
export function isRetryable(row: RecentTranscription, now: number = Date.now()): boolean {
  const status = row.transcript_status ?? "";
  if (FAILED.has(status) || status === "pending") return true;
  if (status !== "processing" || !row.created_at) return false;
  const created = Date.parse(row.created_at);
  return !Number.isNaN(created) && now - created > STUCK_PROCESSING_MS;
}

// "12min" from one minute, "45s" above zero, "0min"; "N/A" when unknown.
export function rowDuration(row: RecentTranscription): string {
  const seconds = row.duration_seconds ?? row.audio_duration;
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds < 0) return "N/A";
  if (seconds >= 60) return `${Math.floor(seconds / 60)}min`;
  if (seconds > 0) return `${Math.round(seconds)}s`;
  return "0min";
}

const DEVICES: Record<string, string> = { web: "Web", desktop: "Desktop", ios: "iOS", android: "Android" };

export function deviceLabel(client: string | null | undefined): string {
  if (!client) return "—";
  return DEVICES[client.toLowerCase()] ?? client;
}

export function retryMessage(reply: { message?: string; provider?: string } | null | undefined): string {
  const base = reply?.message || "Transcription relancée";
  return reply?.provider && reply.provider !== "auto" ? `${base} (${reply.provider})` : base;
}

export function retryAllMessage(reply: { message?: string; retried?: number } | null | undefined): string {
  return reply?.message || `${reply?.retried ?? 0} transcription(s) relancée(s)`;
}

// A refusal's text: its detail (text, or the detail's msg), its message, or
// the fallback.
export function retryRefusal(error: unknown, fallback: string): string {
  const record = typeof error === "object" && error !== null ? (error as { detail?: unknown; message?: unknown }) : {};
  if (typeof record.detail === "string" && record.detail !== "") return record.detail;
  const detail: unknown = Array.isArray(record.detail) ? (record.detail as unknown[])[0] : record.detail;
  if (typeof detail === "object" && detail !== null && typeof (detail as { msg?: unknown }).msg === "string") return (detail as { msg: string }).msg;
  if (typeof record.message === "string" && record.message !== "") return record.message;
  return fallback;
}
