// The meetings the page shows before the backend knows them (a recording
// just stopped, an import under way), and how they give way to the real
// ones: the same title after normalisation, made at most 15 minutes apart.

import type { Meeting } from "./meeting";
import { normalizeTitle } from "./titles";

export const OPTIMISTIC_PREFIXES = ["optimistic-", "upload-pending-"] as const;
export const OPTIMISTIC_MATCH_MS = 15 * 60_000;

// Milliseconds of a meeting's creation; undated meetings sort last.
function createdAt(meeting: Meeting): number {
  const time = meeting.created_at ? Date.parse(meeting.created_at) : Number.NaN;
  return Number.isNaN(time) ? Number.NEGATIVE_INFINITY : time;
}

// A stable sort; each date is read once, and a list already in order (as
// the backend sends it) is only copied.
export function sortNewestFirst(meetings: readonly Meeting[]): Meeting[] {
  const times = meetings.map(createdAt);
  if (times.every((time, index) => index === 0 || time <= (times[index - 1] as number))) return [...meetings];
  return times
    .map((time, index) => ({ time, index }))
    .sort((a, b) => (a.time === b.time ? 0 : b.time > a.time ? 1 : -1))
    .map(({ index }) => meetings[index] as Meeting);
}

export function isOptimisticMeetingId(id: unknown): boolean {
  return typeof id === "string" && OPTIMISTIC_PREFIXES.some((prefix) => id.startsWith(prefix));
}

const titleOf = (meeting: Meeting): string => {
  const title = meeting.title || meeting.name;
  return typeof title === "string" ? title : "";
};

const dateOf = (meeting: Meeting): number | null => {
  const time = meeting.created_at ? Date.parse(meeting.created_at) : Number.NaN;
  return Number.isNaN(time) ? null : time;
};

// A missing date on either side counts as close.
export function realMeetingMatchesOptimistic(real: Meeting, optimistic: Meeting): boolean {
  if (!isOptimisticMeetingId(optimistic.id)) return false;
  const realTitle = titleOf(real);
  const optimisticTitle = titleOf(optimistic);
  if (!realTitle.trim() || !optimisticTitle.trim()) return false;
  if (normalizeTitle(realTitle) !== normalizeTitle(optimisticTitle)) return false;
  const realAt = dateOf(real);
  const optimisticAt = dateOf(optimistic);
  if (realAt === null || optimisticAt === null) return true;
  return Math.abs(realAt - optimisticAt) <= OPTIMISTIC_MATCH_MS;
}

export type OptimisticMerge = (fetched: readonly Meeting[], held: readonly Meeting[]) => Meeting[];

// The fetched list with, in front, the held optimistic meetings that no
// fetched meeting stands for yet, the whole newest first; the fetched list
// as it is when there are none.
export const mergeFetchedWithOptimisticMeetings: OptimisticMerge = (fetched, held) => {
  const waiting = held.filter((local) => isOptimisticMeetingId(local.id) && !fetched.some((real) => realMeetingMatchesOptimistic(real, local)));
  if (waiting.length === 0) return [...fetched];
  return sortNewestFirst([...waiting, ...fetched]);
};
