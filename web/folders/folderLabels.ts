// The folders page's small texts: dates, durations and the name limit.

import { plural } from "../ui/plural";

export const FOLDER_NAME_LIMIT = 50;
const DAY_MS = 86_400_000;
const shortDate = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", year: "numeric" });

// "" without a date, "Aujourd'hui", "Hier", "Il y a {n} j" under a week,
// else the French date.
export function folderDateLabel(value: string | null | undefined, now: number = Date.now()): string {
  if (!value) return "";
  const at = new Date(value).getTime();
  if (Number.isNaN(at)) return "";
  const days = Math.floor((now - at) / DAY_MS);
  if (days <= 0) return "Aujourd'hui";
  if (days === 1) return "Hier";
  if (days < 7) return `Il y a ${String(days)} j`;
  return shortDate.format(at);
}

export function folderDurationLabel(seconds: number | null | undefined): string {
  if (typeof seconds !== "number" || !(seconds > 0)) return "0 min";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${String(minutes)} min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${String(hours)}h` : `${String(hours)}h ${String(rest)}min`;
}

export const meetingCountLabel = (count: number) => `${String(count)} ${plural(count, "réunion")}`;
export const subFolderCountLabel = (count: number) => `${String(count)} ${plural(count, "sous-dossier")}`;

// The name as typed, cut at the limit, and whether this keystroke reached
// the limit from a shorter name (the warning shows once per crossing).
export function nextFolderName(previous: string, typed: string): { name: string; reachedLimit: boolean } {
  const name = Array.from(typed).slice(0, FOLDER_NAME_LIMIT).join("");
  const length = (text: string) => Array.from(text).length;
  return { name, reachedLimit: length(name) === FOLDER_NAME_LIMIT && length(previous) < FOLDER_NAME_LIMIT };
}

// The typed share id: upper case, at most six characters.
export const typedShareId = (typed: string) => typed.toUpperCase().slice(0, 6);

// The share id sent: the chosen contact's, else the typed one.
export function shareIdToSend(contactShareId: string | null | undefined, typed: string): string | null {
  if (contactShareId) return contactShareId;
  const trimmed = typed.trim();
  return trimmed === "" ? null : trimmed;
}
