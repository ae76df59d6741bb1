// The queue and live-recordings views' rules: reading the backend's dates,
// elapsed times and their tones, the upload states and the in-flight
// uploads' outlook.

import { formatDateTime } from "../../ui/format";

export const LONG_RECORDING_MS = 7_200_000;
export const VERY_LONG_RECORDING_MS = 12_600_000;
export const RECENT_HEARTBEAT_S = 300;
export const AUTO_FINALIZE_MINUTES = 60;
export const AUTO_FINALIZE_WARN_MINUTES = 5;
export const KEPT_BELOW_CHUNKS = 3;
export const ACTIVE_REFRESH_MS = 5_000;
export const IN_FLIGHT_REFRESH_MS = 8_000;

export interface ChunkedUpload {
  chunks_received?: number;
  total_size_mb?: number;
  total_size_bytes?: number;
  session_id?: string;
}

export interface ActiveRecording {
  user_id?: string | number;
  user_name?: string;
  full_name?: string;
  user_email?: string;
  email?: string;
  device_type?: string;
  meeting_title?: string;
  start_time?: string;
  session_id?: string;
  ip_address?: string;
  device_model?: string;
  app_version?: string;
  user_agent?: string;
  upload_method?: string;
  chunked_upload?: ChunkedUpload | ChunkedUpload[] | null;
  is_stale?: boolean;
  stale_reason?: string;
  state?: string;
}

export interface InFlightUpload {
  upload_session_id?: string;
  user_id?: string | number;
  user_name?: string;
  user_email?: string;
  status?: string;
  finalizing_lock_age_seconds?: number | null;
  recording_client?: string | null;
  chunks_received?: number;
  total_size_mb?: number;
  age_seconds?: number;
  seconds_since_last_chunk?: number | null;
}

export interface StaleSession {
  session_id?: string;
  user_id?: string | number;
  user_name?: string;
  user_email?: string;
  device_type?: string;
  start_time?: string;
  age_heartbeat_seconds?: number;
  chunks_seen?: number;
}

// A date text of the backend; one without "Z" and without "+" is UTC.
export function parseBackendDate(text: string | null | undefined): number | null {
  if (!text) return null;
  const zoned = text.includes("Z") || text.includes("+") ? text : `${text}Z`;
  const time = Date.parse(zoned);
  return Number.isNaN(time) ? null : time;
}

// French date and time; "N/A" when missing, "Date invalide" when unreadable.
export function backendDateText(text: string | null | undefined, format: (time: number) => string = formatDateTime): string {
  if (!text) return "N/A";
  const time = parseBackendDate(text);
  return time === null ? "Date invalide" : format(time);
}

export function elapsedText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  if (seconds === 0) return "0s";
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  if (hours > 0) return `${hours}h ${minutes}min`;
  if (minutes > 0) return `${minutes}min ${seconds % 60}s`;
  return `${seconds}s`;
}

export type SessionTone = "live" | "long" | "veryLong";

export function sessionTone(elapsedMs: number): SessionTone {
  if (elapsedMs >= VERY_LONG_RECORDING_MS) return "veryLong";
  if (elapsedMs >= LONG_RECORDING_MS) return "long";
  return "live";
}

export const elapsedOf = (session: ActiveRecording, now: number): number => {
  const start = parseBackendDate(session.start_time);
  return start === null ? 0 : now - start;
};

// The upload entries, most chunks first (on a tie the larger size).
export function uploadEntries(session: ActiveRecording): ChunkedUpload[] {
  const raw = session.chunked_upload;
  const list = Array.isArray(raw) ? raw : raw ? [raw] : [];
  const size = (entry: ChunkedUpload) => entry.total_size_bytes ?? (entry.total_size_mb ?? 0) * 1_048_576;
  return [...list].sort((a, b) => (b.chunks_received ?? 0) - (a.chunks_received ?? 0) || size(b) - size(a));
}

export interface UploadState {
  label: string;
  detail?: string;
  kind: "zombie" | "interrupted" | "chunked" | "standard";
}

export function uploadState(session: ActiveRecording): UploadState {
  if (session.is_stale) {
    const detail = session.stale_reason === "no_chunk_for_30min" ? "Segments stoppés depuis > 30 min" : session.stale_reason === "over_max_duration" ? "Durée max dépassée (> 4h30)" : "Session morte";
    return { label: "Zombie", detail, kind: "zombie" };
  }
  if (session.state === "interrupted") return { label: "Interrompu", detail: "Client hors ligne — en attente de récupération", kind: "interrupted" };
  const best = uploadEntries(session)[0];
  if (session.upload_method === "chunked" && best) {
    return { label: "Chunked", detail: `${best.chunks_received ?? 0} seg. · ${best.total_size_mb ?? 0} MB`, kind: "chunked" };
  }
  return { label: "Standard", kind: "standard" };
}

export interface Counters {
  total: number;
  web: number;
  desktop: number;
  mobile: number;
  chunked: number;
  interrupted: number;
  zombies: number;
  long: number;
}

export function countSessions(sessions: readonly ActiveRecording[], now: number): Counters {
  const count = (test: (session: ActiveRecording) => boolean) => sessions.filter(test).length;
  return {
    total: sessions.length,
    web: count((s) => s.device_type === "web"),
    desktop: count((s) => s.device_type === "desktop"),
    mobile: count((s) => s.device_type === "mobile" || s.device_type === "ios" || s.device_type === "android"),
    chunked: count((s) => s.upload_method === "chunked" && !s.is_stale),
    interrupted: count((s) => s.state === "interrupted"),
    zombies: count((s) => !!s.is_stale),
    long: count((s) => elapsedOf(s, now) >= LONG_RECORDING_MS),
  };
}

export interface Outlook {
  text: string;
  warn: boolean;
}

// What becomes of an in-flight upload.
export function uploadOutlook(upload: InFlightUpload): Outlook {
  if ((upload.chunks_received ?? 0) < KEPT_BELOW_CHUNKS) return { text: "Conservé 7j", warn: false };
  const since = upload.seconds_since_last_chunk;
  if (since === null || since === undefined) return { text: "Auto-finalize", warn: false };
  const remaining = Math.max(0, AUTO_FINALIZE_MINUTES - Math.floor(since / 60));
  if (remaining === 0) return { text: "Auto-finalize imminent", warn: true };
  return { text: `Auto-finalize ~${remaining} min`, warn: remaining <= AUTO_FINALIZE_WARN_MINUTES };
}

export function openSinceText(seconds: number | null | undefined): string {
  const value = Math.floor(seconds ?? 0);
  return value >= 60 ? `${Math.floor(value / 60)} min ${value % 60}s` : `${value}s`;
}

export function lastChunkText(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined) return "—";
  return seconds < 60 ? `${Math.floor(seconds)}s` : `${Math.floor(seconds / 60)} min`;
}

export function purgeTitle(status: string | undefined): string {
  if (status === "finalizing") return "Attention : finalize en cours, purger peut perdre le meeting en train d'être créé";
  if (status === "active") return "Attention : des chunks arrivent encore, purger annule l'upload du user";
  if (status === "orphan") return "Safe : le meeting existe déjà côté BDD, on libère juste le disque";
  return "Supprimer les chunks orphelins (zombie)";
}

// An id as a path segment.
export const segment = (id: string | number | undefined): string => encodeURIComponent(String(id ?? ""));
