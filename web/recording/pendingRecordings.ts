// The recordings stopped but not yet shown by the backend, kept in the
// local storage (newest first) until a meeting with the same normalised
// title, made less than 12 hours away, stands for them.

// The title comparison alone: the pending list is read from the first route.
import { normalizeTitle } from "../data/titles";
import { pageLogger } from "../shell/pageLogger";

export { normalizeTitle };

export const PENDING_RECORDINGS_KEY = "vantrel.pendingRecordings";
export const PENDING_RECORDINGS_CHANGED = "vantrel:pending-recordings-changed";
export const PENDING_RESOLVE_MS = 12 * 3_600_000;

export interface PendingRecording {
  id: string;
  title: string;
  duration_secs: number;
  created_at: string;
}

export interface MeetingLike {
  id: string;
  title?: string;
  name?: string;
  created_at?: string;
}

export function listPendingRecordings(): PendingRecording[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(PENDING_RECORDINGS_KEY) ?? "[]");
    return Array.isArray(parsed) ? (parsed as PendingRecording[]) : [];
  } catch (error) {
    pageLogger.warn("[pendingRecordings] read failed:", error);
    return [];
  }
}

function write(list: PendingRecording[]): void {
  try {
    localStorage.setItem(PENDING_RECORDINGS_KEY, JSON.stringify(list));
  } catch (error) {
    pageLogger.warn("[pendingRecordings] write failed:", error);
  }
  window.dispatchEvent(new Event(PENDING_RECORDINGS_CHANGED));
}

export function addPendingRecording(entry: Omit<PendingRecording, "created_at"> & { created_at?: string }): PendingRecording {
  const stored: PendingRecording = { ...entry, created_at: entry.created_at ?? new Date().toISOString() };
  write([stored, ...listPendingRecordings()]);
  return stored;
}

export function removePendingRecording(id: string): void {
  write(listPendingRecordings().filter((entry) => entry.id !== id));
}

export function subscribePendingRecordings(listener: () => void): () => void {
  window.addEventListener(PENDING_RECORDINGS_CHANGED, listener);
  return () => window.removeEventListener(PENDING_RECORDINGS_CHANGED, listener);
}

const timeOf = (text: unknown): number => (typeof text === "string" ? Date.parse(text) : Number.NaN);

// Removes the entries some meeting stands for; writes only when one went.
export function resolvePendingRecordings(meetings: readonly MeetingLike[]): void {
  const pending = listPendingRecordings();
  if (pending.length === 0) return;
  const kept = pending.filter((entry) => {
    const entryAt = timeOf(entry.created_at);
    const entryTitle = typeof entry.title === "string" ? normalizeTitle(entry.title) : null;
    const found = meetings.find((meeting) => {
      const title = meeting.title || meeting.name;
      const at = timeOf(meeting.created_at);
      if (!title || Number.isNaN(at) || entryTitle === null || Number.isNaN(entryAt)) return false;
      return normalizeTitle(title) === entryTitle && Math.abs(at - entryAt) < PENDING_RESOLVE_MS;
    });
    if (found) pageLogger.info(`[pendingRecordings] resolved ${entry.id} → meeting ${found.id}`);
    return !found;
  });
  if (kept.length !== pending.length) write(kept);
}

export const pendingRecordingsService = {
  addPendingRecording,
  removePendingRecording,
  listPendingRecordings,
  subscribePendingRecordings,
  resolvePendingRecordings,
  normalizeTitle,
} as const;
