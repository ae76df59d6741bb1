// The audio operations cockpit's rules: its four reads, the figures, the
// recovery queue's outcomes and reasons, and the cross-system trace.

import type { FunnelRow } from "./operations";

export interface AudioLoss {
  recording_session_id?: string | null;
  audio_lost_at?: string | null;
  recording_client?: string | null;
  chunk_count?: number | null;
  audio_lost_reason?: string | null;
}

export interface AudioOverview {
  funnel?: FunnelRow[];
  losses?: AudioLoss[];
}

export interface RecoveryItem {
  recording_session_id?: string | null;
  upload_session_id?: string | null;
  user_id?: string | number | null;
  user_name?: string | null;
  user_email?: string | null;
  recording_client?: string | null;
  outcome?: string;
  reason?: string | null;
  reason_detail?: string | null;
  status_code?: number | null;
  error_count?: number | null;
  chunks_received?: number | null;
  total_size_mb?: number | null;
  last_error_at?: string | null;
}

export type RecoverySummary = Partial<Record<"recoverable" | "lost" | "failed_transcript" | "processing" | "no_audio" | "success", number>>;

export interface RecoveryQueue {
  items?: RecoveryItem[];
  summary?: RecoverySummary;
}

export interface AudioTrace {
  chunked_disk?: { session_id?: string; chunk_count?: number; lock_present?: boolean }[];
  chunked_upload_errors?: { id?: string | number; created_at?: string; error_stage?: string; status_code?: number | null; reason?: string; reason_detail?: string }[];
  meetings?: { id?: string | number; title?: string; transcript_status?: string; created_at?: string; audio_duration?: number | null; auto_finalized?: boolean }[];
  client_incidents?: { id?: string | number; event_type?: string; created_at?: string }[];
  redis?: { keys_found?: string[] };
}

export const AUDIO_WINDOWS = [
  [1, "24h"],
  [7, "7 jours"],
  [30, "30 jours"],
  [90, "90 jours"],
] as const;
export const RECOVERY_HOURS = 168;
export const TRACE_KEYS_SHOWN = 30;

type Tone = "amber" | "red" | "orange" | "blue" | "grey" | "green";

export const OUTCOMES: Record<string, { label: string; tone: Tone }> = {
  recoverable: { label: "À récupérer", tone: "amber" },
  lost: { label: "Irrécupérable", tone: "red" },
  failed_transcript: { label: "Transcript en erreur", tone: "orange" },
  processing: { label: "Transcription en cours", tone: "blue" },
  no_audio: { label: "Sans segment", tone: "grey" },
  success: { label: "Réunion OK", tone: "green" },
};

export const outcomeLook = (outcome: string | undefined): { label: string; tone: Tone } => OUTCOMES[outcome ?? ""] ?? { label: outcome ?? "—", tone: "grey" };

export const REASONS: Record<string, string> = {
  finalize_internal_error: "Erreur interne à la finalisation (concaténation / création réunion)",
  finalize_timeout: "Timeout à la finalisation (audio très long)",
  finalize_locked: "Finalisation déjà en cours (verrou serveur)",
  no_chunks_received: "Aucun segment reçu par le serveur",
  ffmpeg_error: "Échec de la concaténation ffmpeg",
  concat_failed: "Échec de la concaténation des segments",
  empty_audio: "Audio vide après concaténation",
  audio_corrupted: "Segments audio corrompus",
};

export const reasonLabel = (reason: string | null | undefined): string => (reason ? (REASONS[reason] ?? reason) : "Cause inconnue");

// "Why": the reason's label, " · {status}" when known, " · ×{n}" from two errors.
export function whyText(item: RecoveryItem): string {
  let text = reasonLabel(item.reason);
  if (item.status_code !== null && item.status_code !== undefined) text += ` · ${item.status_code}`;
  if ((item.error_count ?? 0) > 1) text += ` · ×${item.error_count}`;
  return text;
}

export function volumeText(item: RecoveryItem): string {
  let text = `${item.chunks_received ?? 0} ch.`;
  if (item.total_size_mb !== null && item.total_size_mb !== undefined) text += ` · ${item.total_size_mb} MB`;
  return text;
}

// The benign outcomes are hidden unless every item is asked for.
export const shownItems = (items: readonly RecoveryItem[], showAll: boolean): RecoveryItem[] =>
  showAll ? [...items] : items.filter((item) => item.outcome !== "success" && item.outcome !== "no_audio");

// Recordings live now: those recording or paused.
export const liveCount = (recordings: readonly { state?: string }[]): number => recordings.filter((entry) => entry.state === "recording" || entry.state === "paused").length;

// What the cockpit says of its reads: nothing when all came, the partial
// notice when some failed, the failure when all did.
export function cockpitNotice(failed: number, reads: number): "none" | "partial" | "failed" {
  if (failed === 0) return "none";
  return failed >= reads ? "failed" : "partial";
}

const twoDigits = (value: number) => String(value).padStart(2, "0");

// The title of an admin recovery: "Récupération admin dd/mm/yyyy".
export function recoveryTitle(now: Date): string {
  return `Récupération admin ${twoDigits(now.getDate())}/${twoDigits(now.getMonth() + 1)}/${now.getFullYear()}`;
}

const question = (value: unknown) => (typeof value === "number" || typeof value === "string" ? String(value) : "?");

export const recoveryDone = (reply: { chunks_recovered?: unknown; total_size_mb?: unknown } | null | undefined): string =>
  `✅ Récupération lancée : ${question(reply?.chunks_recovered)} segments (${question(reply?.total_size_mb)} MB). Transcription en cours.`;

export const tracePath = (id: string): string => `/admin/audio/trace/${encodeURIComponent(id)}`;

// Nothing found: the four lists empty.
export const traceIsEmpty = (trace: AudioTrace): boolean => [trace.chunked_disk, trace.chunked_upload_errors, trace.meetings, trace.client_incidents].every((list) => !list || list.length === 0);

// A meeting's duration in whole minutes, "—" when unknown.
export const traceDuration = (seconds: number | null | undefined): string => (seconds === null || seconds === undefined || !Number.isFinite(seconds) ? "—" : `${Math.round(seconds / 60)}min`);

export const traceStatusTone = (status: string | undefined): "green" | "red" | "amber" => (status === "completed" ? "green" : status === "error" ? "red" : "amber");

// The Redis keys shown: 30 at most, "..." after them when there are more.
export function traceKeys(keys: readonly string[] | undefined): string[] {
  const all = keys ?? [];
  return all.length > TRACE_KEYS_SHOWN ? [...all.slice(0, TRACE_KEYS_SHOWN), "..."] : [...all];
}
