// The recordings not on the backend yet, as cards above the list: the
// native queue's jobs that are not done and the web recordings still
// pending, paired with each other and left out once a held meeting stands
// for them.

import { isOptimisticMeetingId, normalizeTitle, type Meeting } from "../data";
import type { PendingRecording, QueueJob } from "../recording";
import { exchangesTexts as T } from "./texts";

// A job or a web recording is a held meeting when one with the same
// normalised title was created this close to it.
export const MEETING_MATCH_MS = 60 * 60_000;
// A job and a web recording are one recording when this close.
export const PAIR_MS = 5 * 60_000;
// A job turned done takes the web recording this close with it.
export const DONE_MATCH_MS = 15 * 60_000;
export const MAX_ATTEMPTS = 10;

export type PendingStatus = "pending" | "uploading" | "failed" | "pending_offline";

export interface PendingItem {
  key: string;
  title: string;
  createdAt: number;
  lengthSecs: number | null;
  source: "job" | "web";
  job: QueueJob | null;
  recording: PendingRecording | null;
  attempts: number;
  status: PendingStatus;
}

const timeOf = (text: unknown): number => (typeof text === "string" ? Date.parse(text) : Number.NaN);
const jobTime = (job: QueueJob): number => {
  const created = timeOf(job.created_at);
  return Number.isNaN(created) ? timeOf(job.updated_at) : created;
};
const close = (a: number, b: number, within: number): boolean => !Number.isNaN(a) && !Number.isNaN(b) && Math.abs(a - b) < within;

function resultMeetingId(job: QueueJob): string | null {
  const result = job.result;
  if (!result || typeof result !== "object") return null;
  const id = (result as { meeting_id?: unknown }).meeting_id;
  return typeof id === "string" || typeof id === "number" ? String(id) : null;
}

// A job stands for itself until the backend holds a meeting of its title:
// the page's own placeholder of a recording just saved does not count for
// it (it does for the web recording it was made with).
function heldByTitle(title: string, at: number, meetings: readonly Meeting[], placeholders: boolean): boolean {
  if (!title.trim()) return false;
  const wanted = normalizeTitle(title);
  return meetings.some((meeting) => {
    if (!placeholders && isOptimisticMeetingId(meeting.id)) return false;
    const own = meeting.title || meeting.name;
    return typeof own === "string" && normalizeTitle(own) === wanted && close(timeOf(meeting.created_at), at, MEETING_MATCH_MS);
  });
}

function jobStatus(job: QueueJob, online: boolean): PendingStatus {
  if (job.status === "uploading" || (job.status === "pending" && online)) return "uploading";
  if (job.status === "failed") return "failed";
  return "pending";
}

// The cards, newest first.
export function pendingItems(jobs: readonly QueueJob[], recordings: readonly PendingRecording[], meetings: readonly Meeting[], online: boolean): PendingItem[] {
  const ids = new Set(meetings.map((meeting) => meeting.id));
  const paired = new Set<string>();
  const items: PendingItem[] = [];
  for (const job of jobs) {
    if (job.status === "done") continue;
    const at = jobTime(job);
    const meetingId = resultMeetingId(job);
    if (meetingId !== null && ids.has(meetingId)) continue;
    const title = job.title ?? "";
    const status = jobStatus(job, online);
    // A job that failed or waits is not on the backend, whatever meeting
    // has its title: its card, and its retry, always show.
    if (status === "uploading" && heldByTitle(title, at, meetings, false)) continue;
    const pair = recordings.find((recording) => !paired.has(recording.id) && recording.title.trim() === title.trim() && close(timeOf(recording.created_at), at, PAIR_MS));
    if (pair) paired.add(pair.id);
    items.push({
      key: `job-${job.id}`,
      title: title || pair?.title || T.defaultRecordingTitle,
      createdAt: at,
      lengthSecs: typeof job.duration_secs === "number" ? job.duration_secs : (pair?.duration_secs ?? null),
      source: "job",
      job,
      recording: pair ?? null,
      attempts: job.retries,
      status,
    });
  }
  for (const recording of recordings) {
    if (paired.has(recording.id)) continue;
    const at = timeOf(recording.created_at);
    if (heldByTitle(recording.title, at, meetings, true)) continue;
    items.push({
      key: `web-${recording.id}`,
      title: recording.title || T.defaultRecordingTitle,
      createdAt: at,
      lengthSecs: typeof recording.duration_secs === "number" ? recording.duration_secs : null,
      source: "web",
      job: null,
      recording,
      attempts: 0,
      status: "pending_offline",
    });
  }
  const order = (item: PendingItem) => (Number.isNaN(item.createdAt) ? Number.NEGATIVE_INFINITY : item.createdAt);
  return items.sort((a, b) => order(b) - order(a) || 0);
}

// The jobs known before with another status that are done now.
export function jobsTurnedDone(before: ReadonlyMap<string, string>, jobs: readonly QueueJob[]): QueueJob[] {
  return jobs.filter((job) => job.status === "done" && before.has(job.id) && before.get(job.id) !== "done");
}

// The web recording a finished job stands for, if any.
export function recordingOfDoneJob(job: QueueJob, recordings: readonly PendingRecording[]): PendingRecording | undefined {
  if (!job.title) return undefined;
  const wanted = normalizeTitle(job.title);
  const at = jobTime(job);
  return recordings.find((recording) => normalizeTitle(recording.title) === wanted && close(timeOf(recording.created_at), at, DONE_MATCH_MS));
}

export function pendingBadge(item: PendingItem): string {
  if (item.status === "uploading") return T.badgeUpload;
  if (item.status === "failed") return item.attempts >= MAX_ATTEMPTS ? T.badgeGivenUp : T.badgeFailed(item.attempts);
  return T.badgeWaiting;
}

export function pendingLine(item: PendingItem): string {
  if (item.status === "uploading") return T.lineSending;
  if (item.status === "failed") return T.lineCheckConnection;
  return T.lineLater;
}

// "{uploaded}/{total} chunks" of a job with chunk state, else null.
export function chunkProgress(job: QueueJob | null): string | null {
  const state = job?.chunked_state;
  if (!state || typeof state !== "object") return null;
  const chunks = (state as { chunks?: unknown }).chunks;
  if (!Array.isArray(chunks) || chunks.length === 0) return null;
  const uploaded = chunks.filter((chunk) => chunk && typeof chunk === "object" && (chunk as { uploaded?: unknown }).uploaded === true).length;
  return `${uploaded}/${chunks.length} chunks`;
}
