// A recording that should start by itself when the recording page opens
// (asked from an upcoming-meeting notice). Kept in the local storage for
// an hour at most.

export const PENDING_AUTO_START_KEY = "vantrel_pending_auto_start_v1";
export const PENDING_AUTO_START_MAX_AGE_MS = 3_600_000;

export interface AutoStartEvent {
  eventId: string;
  title: string;
  start: string;
  end?: string;
}

export interface PendingAutoStart extends AutoStartEvent {
  createdAt: number;
}

const cut = (text: string, length: number): string => Array.from(text).slice(0, length).join("");

export function setPendingAutoStart(event: AutoStartEvent, now: () => number = Date.now): void {
  try {
    const entry: PendingAutoStart = {
      eventId: cut(event.eventId, 256),
      title: cut(event.title, 200),
      start: cut(event.start, 64),
      ...(typeof event.end === "string" ? { end: cut(event.end, 64) } : {}),
      createdAt: now(),
    };
    localStorage.setItem(PENDING_AUTO_START_KEY, JSON.stringify(entry));
  } catch {
    // Nothing starts by itself then.
  }
}

export function clearPendingAutoStart(): void {
  try {
    localStorage.removeItem(PENDING_AUTO_START_KEY);
  } catch {
    // Nothing to clear.
  }
}

export function readPendingAutoStart(now: () => number = Date.now): PendingAutoStart | null {
  let parsed: unknown;
  try {
    const text = localStorage.getItem(PENDING_AUTO_START_KEY);
    if (text === null) return null;
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null) return null;
  const entry = parsed as Record<string, unknown>;
  if (typeof entry.eventId !== "string" || typeof entry.title !== "string" || typeof entry.start !== "string") return null;
  if (typeof entry.createdAt !== "number") return null;
  if (now() - entry.createdAt > PENDING_AUTO_START_MAX_AGE_MS) {
    clearPendingAutoStart();
    return null;
  }
  return {
    eventId: entry.eventId,
    title: entry.title,
    start: entry.start,
    ...(typeof entry.end === "string" ? { end: entry.end } : {}),
    createdAt: entry.createdAt,
  };
}

export const pendingAutoStartService = { setPendingAutoStart, readPendingAutoStart, clearPendingAutoStart } as const;
