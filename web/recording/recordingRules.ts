// The recording page's plain rules: how a failure is told, how a recording
// is named when the user gave no title, and how a stop's reply is read.

import { pageLogger } from "../shell/pageLogger";
import type { StatusPayload } from "./recordingBridge";
import { recordingPageTexts as texts } from "./recordingPageTexts";

// ---- failures

interface ErrorRow {
  words: readonly string[];
  text: string;
}

// Compared without letter case, first match wins.
const ERROR_ROWS_BEFORE: readonly ErrorRow[] = [
  { words: ["401", "not authenticated", "unauthorized"], text: texts.errors.session },
  { words: ["403", "forbidden"], text: texts.errors.forbidden },
  { words: ["failed to fetch", "network", "network connection error", "networkconnectionerror"], text: texts.errors.network },
  { words: ["offline", "navigator.online"], text: texts.errors.offline },
  { words: ["500", "internal server error"], text: texts.errors.server },
  { words: ["502", "503", "service unavailable"], text: texts.errors.unavailable },
  { words: ["504", "gateway timeout"], text: texts.errors.timeout },
  { words: ["404", "not found"], text: texts.errors.notFound },
  { words: ["413", "payload too large"], text: texts.errors.tooLarge },
  { words: ["quota", "limit"], text: texts.errors.limit },
];

const AUDIO_WORDS = ["audio", "mic", "input", "stream", "recording", "device", "com init", "timeout"];

// Messages the program already wrote for the user; compared as written.
const keptAsWritten = (message: string): boolean => message.startsWith("Pas de connexion") || ["sauvegardé localement", "réseau", "connexion"].some((word) => message.includes(word));

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") return (error as { message: string }).message;
  return String(error);
}

// The text the page shows for a failure.
export function recordingErrorText(error: unknown): string {
  if (error === null || error === undefined) return texts.errors.unexpected;
  const message = messageOf(error);
  const lower = message.toLowerCase();
  for (const row of ERROR_ROWS_BEFORE) if (row.words.some((word) => lower.includes(word))) return row.text;
  if (keptAsWritten(message)) return message;
  if (AUDIO_WORDS.some((word) => lower.includes(word))) return texts.errors.audio(message);
  pageLogger.warn("[ErrorMessages] Unhandled error:", error);
  return texts.errors.other;
}

// ---- titles

const weekday = new Intl.DateTimeFormat("fr-FR", { weekday: "long" });
const dayMonth = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long" });
const fullDate = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long", year: "numeric" });

export type Period = "matin" | "après-midi" | "soir";

export function periodOf(date: Date): Period {
  const hour = date.getHours();
  if (hour < 12) return "matin";
  if (hour < 18) return "après-midi";
  return "soir";
}

const partOfDay = (date: Date): string => (periodOf(date) === "après-midi" ? "de l'après-midi" : `du ${periodOf(date)}`);

// The seven forms, in the order a random draw picks them.
export const RANDOM_TITLE_FORMS: readonly ((date: Date) => string)[] = [
  (date) => `Réunion du ${weekday.format(date)}`,
  (date) => `Discussion ${partOfDay(date)}`,
  (date) => `Échange du ${dayMonth.format(date)}`,
  (date) => `Réunion du ${dayMonth.format(date)}`,
  (date) => `Point ${weekday.format(date)} ${periodOf(date)}`,
  (date) => `Note ${partOfDay(date)}`,
  (date) => `Échange du ${weekday.format(date)}`,
];

export function randomRecordingTitle(date: Date = new Date(), random: () => number = Math.random): string {
  const index = Math.min(RANDOM_TITLE_FORMS.length - 1, Math.floor(random() * RANDOM_TITLE_FORMS.length));
  const form = RANDOM_TITLE_FORMS[index] ?? RANDOM_TITLE_FORMS[0];
  return form ? form(date) : "";
}

// A recording made while a meeting application runs.
export const meetingAppTitle = (app: string, date: Date = new Date()): string => `Réunion ${app} — ${fullDate.format(date)}`;

const two = (value: number): string => String(value).padStart(2, "0");

// The title of a recording the pill stopped.
export const pillStopTitle = (date: Date = new Date()): string => `Enregistrement du ${fullDate.format(date)} à ${two(date.getHours())}:${two(date.getMinutes())}`;

// A pending recording's id: a random UUID where the generator exists.
export function newRecordingId(now: () => number = Date.now, random: () => number = Math.random): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const tail = Array.from({ length: 8 }, () => Math.floor(random() * 36).toString(36)).join("");
  return `pending-${now()}-${tail}`;
}

// ---- the stop's outcome

export type StopOutcome = { kind: "saved" } | { kind: "broken"; message: string; path: string | null } | { kind: "failed"; message: string };

// A reply without stop_error saved the recording; "broken_wav" lost it;
// any other kind, or a rejected call, is a failed stop.
export function stopOutcome(reply: { ok: true; value: StatusPayload | null | undefined } | { ok: false; error: unknown }): StopOutcome {
  if (!reply.ok) return { kind: "failed", message: recordingErrorText(reply.error) };
  const stop = reply.value?.stop_error;
  if (!stop) return { kind: "saved" };
  const native = typeof stop.message === "string" ? stop.message.trim() : "";
  if (stop.kind === "broken_wav") return { kind: "broken", message: native, path: typeof stop.broken_path === "string" && stop.broken_path !== "" ? stop.broken_path : null };
  return { kind: "failed", message: native !== "" ? native : recordingErrorText(stop) };
}

// ---- pending auto-start

export const AUTO_START_DEFAULT_LENGTH_MS = 30 * 60_000;

// Whether a stored auto-start should still start now (the entry is dropped either way).
export function autoStartStillDue(entry: { start: string; end?: string }, now: number): boolean {
  const start = Date.parse(entry.start);
  if (Number.isNaN(start)) return false;
  const parsedEnd = entry.end === undefined ? Number.NaN : Date.parse(entry.end);
  const end = Number.isNaN(parsedEnd) ? start + AUTO_START_DEFAULT_LENGTH_MS : parsedEnd;
  return now <= end;
}
