// The rules of the exchanges list, apart from any component: which meetings
// are shown and in what order, their day groups, the ages and lengths the
// cards print, the badge and state of a card, and the reading of a failed
// import's message.

import type { Meeting } from "../data";
import { formatDayHeading, formatDayMonth, formatNumber } from "../ui/format";
import { plural } from "../ui/plural";
import { exchangesTexts as T } from "./texts";

export const FIRST_PAGE = 30;
export const NEXT_PAGE = 15;
export const MINUTE_MS = 60_000;
export const HOUR_MS = 60 * MINUTE_MS;
export const DAY_MS = 24 * HOUR_MS;

export const titleOf = (meeting: Meeting): string => meeting.title || meeting.name || "";

export function createdMs(meeting: { created_at?: string | undefined }): number {
  const time = meeting.created_at ? Date.parse(meeting.created_at) : Number.NaN;
  return Number.isNaN(time) ? Number.NEGATIVE_INFINITY : time;
}

// The own meetings, then the shared ones that are not also own, newest
// first; with a search text, only those whose title (else name) holds it.
export function shownMeetings(own: readonly Meeting[], shared: readonly Meeting[], search: string): Meeting[] {
  const ownIds = new Set(own.map((meeting) => meeting.id));
  const merged = [...own, ...shared.filter((meeting) => !ownIds.has(meeting.id))];
  const wanted = search.trim().toLowerCase();
  const kept = wanted ? merged.filter((meeting) => titleOf(meeting).toLowerCase().includes(wanted)) : merged;
  // A stable sort (meetings of the same time keep the order above), each
  // date read once.
  return kept
    .map((meeting) => ({ meeting, at: createdMs(meeting) }))
    .sort((a, b) => (a.at === b.at ? 0 : b.at > a.at ? 1 : -1))
    .map(({ meeting }) => meeting);
}

function startOfDay(ms: number): number {
  const day = new Date(ms);
  day.setHours(0, 0, 0, 0);
  return day.getTime();
}

export interface DayGroup {
  key: string;
  label: string;
  meetings: Meeting[];
}

// The label of a local calendar day, seen from `now`.
export function dayLabel(dayStart: number, now: number): string {
  const today = startOfDay(now);
  if (dayStart === today) return T.today;
  // Yesterday's start: the day before today's, a clock change included.
  if (dayStart === startOfDay(today - HOUR_MS)) return T.yesterday;
  return formatDayHeading(dayStart);
}

// The meetings (already newest first) cut into local calendar days.
export function dayGroups(meetings: readonly Meeting[], now: number): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const meeting of meetings) {
    const at = createdMs(meeting);
    const day = Number.isFinite(at) ? startOfDay(at) : Number.NEGATIVE_INFINITY;
    const key = String(day);
    const last = groups[groups.length - 1];
    if (last?.key === key) last.meetings.push(meeting);
    else groups.push({ key, label: Number.isFinite(day) ? dayLabel(day, now) : T.undated, meetings: [meeting] });
  }
  return groups;
}

export const groupCount = (count: number): string => `${count} ${plural(count, "échange")}`;

// A card's age, in whole units rounded down.
export function cardAge(createdAt: number, now: number): string {
  const elapsed = Math.max(0, now - createdAt);
  if (elapsed < MINUTE_MS) return T.justNow;
  if (elapsed < HOUR_MS) return T.minutesAgo(Math.floor(elapsed / MINUTE_MS));
  if (elapsed < DAY_MS) return T.hoursAgo(Math.floor(elapsed / HOUR_MS));
  const days = Math.floor(elapsed / DAY_MS);
  if (days === 1) return T.yesterday;
  if (days < 7) return T.daysAgo(days);
  return formatDayMonth(createdAt);
}

// A pending card's age, rounded to the nearest unit.
export function pendingAge(createdAt: number, now: number): string {
  const elapsed = Math.max(0, now - createdAt);
  if (elapsed < MINUTE_MS) return T.justNow;
  if (elapsed < HOUR_MS) return T.minutesAgo(Math.round(elapsed / MINUTE_MS));
  if (elapsed < DAY_MS) return T.hoursAgo(Math.round(elapsed / HOUR_MS));
  return formatDayMonth(createdAt);
}

const two = (n: number): string => String(n).padStart(2, "0");

// "{h}h{mm}" from one hour, else "{m}:{ss}".
export function formatLength(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const hours = Math.floor(whole / 3_600);
  const minutes = Math.floor((whole % 3_600) / 60);
  if (hours > 0) return `${hours}h${two(minutes)}`;
  return `${minutes}:${two(whole % 60)}`;
}

export const meetingLength = (meeting: Meeting): number => [meeting.audio_duration, meeting.duration_seconds, meeting.duration].find((v): v is number => typeof v === "number" && v > 0) ?? 0;

export const transcriptStatus = (meeting: Meeting): string => meeting.transcript_status ?? meeting.transcription_status ?? "";

const TERMINAL = new Set(["completed", "error", "failed", "deleted"]);

export type CardState = "working" | "failed" | "summary" | "transcript" | "document";

export function cardState(meeting: Meeting): CardState {
  const transcript = transcriptStatus(meeting);
  if (!TERMINAL.has(transcript) || meeting.summary_status === "processing") return "working";
  if (transcript === "error" || transcript === "failed") return "failed";
  if (meeting.summary_status === "completed") return "summary";
  if (transcript === "completed") return "transcript";
  return "document";
}

export const isProcessing = (meeting: Meeting): boolean => {
  const transcript = transcriptStatus(meeting);
  return transcript === "processing" || transcript === "pending" || meeting.summary_status === "processing";
};

export function cardBadge(meeting: Meeting): string | null {
  if (meeting.summary_status === "completed") return T.badgeSummary;
  if (transcriptStatus(meeting) === "completed" && !isProcessing(meeting)) return T.badgeTranscript;
  if (isProcessing(meeting)) return T.badgeWorking;
  return null;
}

// A shared meeting's role: its own, else its permissions', else reader.
export function shareRole(meeting: Meeting): "reader" | "editor" {
  const role = meeting.role ?? meeting.permissions?.role;
  return role === "editor" ? "editor" : "reader";
}

export const canGenerate = (meeting: Meeting): boolean => transcriptStatus(meeting) === "completed" && meeting.summary_status !== "completed" && meeting.summary_status !== "processing";

// The header's figures: the own meetings' count and their hours.
export function headerFigures(own: readonly Meeting[]): string {
  if (own.length === 0) return T.noExchange;
  const count = `${own.length} ${plural(own.length, "échange")}`;
  const hours = Math.round((own.reduce((sum, meeting) => sum + meetingLength(meeting), 0) / 3_600) * 10) / 10;
  return hours > 0 ? `${count} · ${T.hoursAnalysed(formatNumber(hours), hours > 1)}` : count;
}

// The avatar picture number of a meeting's k-th participant: a 32-bit
// rolling hash of "{id}-{k}", its absolute value modulo 24.
export function avatarNumber(meetingId: string, k: number): number {
  let hash = 0;
  for (const char of `${meetingId}-${k}`) hash = (Math.imul(hash, 31) + (char.codePointAt(0) ?? 0)) | 0;
  return Math.abs(hash) % 24;
}

// What a failed import tells the user: the `detail` of a JSON object in
// the message (its text, or the first of its list), else the message.
export function importFailureReason(message: string): string {
  const start = message.indexOf("{");
  if (start >= 0) {
    try {
      const value: unknown = JSON.parse(message.slice(start));
      if (value && typeof value === "object") {
        const detail = (value as { detail?: unknown }).detail;
        const first: unknown = Array.isArray(detail) ? detail[0] : detail;
        if (typeof first === "string" && first) return first;
        if (first && typeof first === "object" && typeof (first as { msg?: unknown }).msg === "string") return (first as { msg: string }).msg;
      }
    } catch {
      // Not JSON after all: the message as it is.
    }
  }
  return message;
}

export const isDemoMeeting = (meeting: Meeting): boolean => /d[ée]monstration/i.test(titleOf(meeting));

// The name a chosen file suggests: without its extension.
export function nameWithoutExtension(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

export const sizeInMb = (bytes: number): string => `${(bytes / (1024 * 1024)).toFixed(2)} MB`;

// The text of a failure, whatever was thrown.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (error && typeof error === "object") {
    const { message, detail } = error as { message?: unknown; detail?: unknown };
    if (typeof detail === "string" && detail) return detail;
    if (typeof message === "string" && message) return message;
  }
  return String(error);
}
