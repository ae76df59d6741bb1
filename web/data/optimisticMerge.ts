// The fetched meetings merged with the optimistic entries of the held list
// (recordings and imports still on their way). Until the recording side
// fills this in, the fetched list stands as it is, newest first.

import type { Meeting } from "./meeting";

// Milliseconds of a meeting's creation; undated meetings sort last.
function createdAt(meeting: Meeting): number {
  const time = meeting.created_at ? Date.parse(meeting.created_at) : Number.NaN;
  return Number.isNaN(time) ? Number.NEGATIVE_INFINITY : time;
}

export function sortNewestFirst(meetings: readonly Meeting[]): Meeting[] {
  return [...meetings].sort((a, b) => {
    const left = createdAt(a);
    const right = createdAt(b);
    if (left === right) return 0;
    return right > left ? 1 : -1;
  });
}

export type OptimisticMerge = (fetched: readonly Meeting[], held: readonly Meeting[]) => Meeting[];

// `held` is the list held before the fetch, optimistic entries included.
export const mergeFetchedWithOptimisticMeetings: OptimisticMerge = (fetched) => sortNewestFirst(fetched);
