// The all-meetings tab's rules: the query of a page, the cells of a row and
// the CSV of the rows shown.

import { csvDocument } from "../../ui/csv";

export interface AdminMeetingRow {
  id: string | number;
  title?: string | null;
  user_id?: string | number | null;
  user_name?: string | null;
  user_email?: string | null;
  transcript_status?: string | null;
  summary_status?: string | null;
  audio_duration?: number | null;
  recording_client?: string | null;
  created_at?: string | null;
  audio_deleted_at?: string | null;
}

export const MEETINGS_PAGE = 50;
export const MEETINGS_SEARCH_DELAY_MS = 350;

export interface MeetingFilters {
  search: string;
  transcript: string;
  summary: string;
  // Days, or null for the whole history.
  days: number | null;
  sort: string;
}

export const INITIAL_FILTERS: MeetingFilters = { search: "", transcript: "all", summary: "all", days: 30, sort: "created_at_desc" };

export const TRANSCRIPT_FILTERS = ["completed", "processing", "pending", "error", "failed", "deleted"] as const;
export const SUMMARY_FILTERS = ["completed", "processing", "pending", "none"] as const;
export const SORTS = [
  ["created_at_desc", "Plus récent"],
  ["created_at_asc", "Plus ancien"],
  ["duration_desc", "Durée ↓"],
  ["duration_asc", "Durée ↑"],
] as const;

// The address of one page: the filters that are set, and the sort always.
export function meetingsPath(filters: MeetingFilters, page: number): string {
  const query = new URLSearchParams({ limit: String(MEETINGS_PAGE), offset: String(page * MEETINGS_PAGE) });
  const search = filters.search.trim();
  if (search !== "") query.set("search", search);
  if (filters.transcript !== "all") query.set("transcript_status", filters.transcript);
  if (filters.summary !== "all") query.set("summary_status", filters.summary);
  if (filters.days !== null) query.set("days", String(filters.days));
  query.set("sort", filters.sort);
  return `/admin/meetings?${query.toString()}`;
}

// "12min" from one minute, else "45s"; "—" for none.
export function meetingDuration(seconds: number | null | undefined): string {
  if (!seconds || !Number.isFinite(seconds) || seconds <= 0) return "—";
  return seconds >= 60 ? `${Math.floor(seconds / 60)}min` : `${Math.round(seconds)}s`;
}

const created = new Intl.DateTimeFormat("fr-FR", { day: "2-digit", month: "2-digit", year: "2-digit", hour: "2-digit", minute: "2-digit" });

export function meetingCreated(value: string | null | undefined): string {
  const at = value ? Date.parse(value) : Number.NaN;
  return Number.isNaN(at) ? "—" : created.format(at);
}

export const MEETINGS_CSV_HEADER = ["id", "title", "user_email", "user_name", "transcript_status", "summary_status", "duration_seconds", "recording_client", "created_at", "audio_deleted_at"] as const;

export function meetingsCsv(rows: readonly AdminMeetingRow[]): string {
  return csvDocument(
    MEETINGS_CSV_HEADER,
    rows.map((row) => [row.id, row.title, row.user_email, row.user_name, row.transcript_status, row.summary_status, row.audio_duration, row.recording_client, row.created_at, row.audio_deleted_at]),
    "plain",
  );
}

export const pageCount = (total: number): number => Math.max(1, Math.ceil(total / MEETINGS_PAGE));
