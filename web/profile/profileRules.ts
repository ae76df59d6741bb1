// The profile page's rules that need no screen: the figures, the share id
// as typed, and which message each refusal of the backend gets.

import { NOT_AUTHENTICATED } from "../shell/backendApi";
import { formatDate } from "../ui/format";
import { profileTexts } from "./texts";

export const SHARE_ID_LENGTH = 6;

// A total length in seconds: "{h}h {m}m" from an hour on, else "{m} min".
export function formatTotalDuration(seconds: number): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  return hours > 0 ? `${hours}h ${minutes}m` : `${minutes} min`;
}

interface Dated {
  duration_seconds?: number;
  created_at?: string | null;
}

export function totalDurationSeconds(meetings: readonly Dated[]): number {
  return meetings.reduce((sum, meeting) => sum + (typeof meeting.duration_seconds === "number" && meeting.duration_seconds > 0 ? meeting.duration_seconds : 0), 0);
}

// The newest creation date of the meetings, as a French long date, or "Aucune".
export function lastActivity(meetings: readonly Dated[]): string {
  let newest = Number.NEGATIVE_INFINITY;
  for (const meeting of meetings) {
    const time = meeting.created_at ? Date.parse(meeting.created_at) : Number.NaN;
    if (!Number.isNaN(time) && time > newest) newest = time;
  }
  return newest === Number.NEGATIVE_INFINITY ? profileTexts.figures.none : formatDate(newest);
}

// A date of the backend as a French long date, or the fallback.
export function longDateOr(value: string | null | undefined, fallback: string): string {
  const time = value ? Date.parse(value) : Number.NaN;
  return Number.isNaN(time) ? fallback : formatDate(time);
}

// The contact field as the user types: upper case, at most six characters.
export const shareIdAsTyped = (text: string): string => text.toUpperCase().slice(0, SHARE_ID_LENGTH);

// The share id to send: trimmed and upper case; null when it is not six characters.
export function shareIdToAdd(text: string): string | null {
  const id = text.trim().toUpperCase();
  return id.length === SHARE_ID_LENGTH ? id : null;
}

// The name to save: trimmed; null when it is empty or unchanged.
export function nameToSave(typed: string, current: string | null | undefined): string | null {
  const name = typed.trim();
  return name === "" || name === (current ?? "") ? null : name;
}

function detailOf(error: unknown): string {
  if (typeof error === "object" && error !== null) {
    const detail = (error as { detail?: unknown }).detail;
    if (typeof detail === "string") return detail;
  }
  return "";
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") return message;
  }
  return typeof error === "string" ? error : "";
}

function statusOf(error: unknown): number | null {
  if (typeof error === "object" && error !== null) {
    const status = (error as { status?: unknown }).status;
    if (typeof status === "number") return status;
  }
  const named = /status (\d{3})/.exec(messageOf(error));
  return named ? Number(named[1]) : null;
}

export const isNotAuthenticated = (error: unknown): boolean => detailOf(error) === NOT_AUTHENTICATED || messageOf(error) === NOT_AUTHENTICATED;

export interface Popup {
  kind: "success" | "error";
  title: string;
  text: string;
}

const error = (text: string, title = profileTexts.error): Popup => ({ kind: "error", title, text });

// Loading the profile, changing the photo or the name: null when nothing is to be shown.
export function profileFailure(failure: unknown, otherwise: string): Popup | null {
  if (isNotAuthenticated(failure)) return null;
  if (detailOf(failure) === "Not Found" || statusOf(failure) === 404) return error(profileTexts.profileNotFound);
  return error(otherwise);
}

export function addContactFailure(failure: unknown): Popup | null {
  if (isNotAuthenticated(failure)) return null;
  const said = `${detailOf(failure)}\n${messageOf(failure)}`.toLowerCase();
  if (said.includes("not found")) return error(profileTexts.contacts.notFound);
  if (said.includes("yourself")) return error(profileTexts.contacts.yourself);
  if (said.includes("already")) return error(profileTexts.contacts.already, profileTexts.info);
  return error(profileTexts.contacts.addFailed);
}

export function deleteContactFailure(failure: unknown): Popup | null {
  if (isNotAuthenticated(failure)) return null;
  const detail = detailOf(failure);
  if (detail.includes("non trouvé") || detail === "Not Found" || statusOf(failure) === 404) return error(profileTexts.contacts.fromHistory);
  return error(profileTexts.contacts.removeFailed);
}
