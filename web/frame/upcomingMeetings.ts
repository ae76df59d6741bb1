// The reminders of the user's upcoming meetings: which meeting to announce
// now, which to announce at its start, which to forget, and what a click
// on a reminder leads to. The clock, the timers, the storage and the
// notification service are handed in, so that the rules run on any clock.

import { upcomingTexts as texts } from "./texts";

export const UPCOMING = {
  lookAheadMinutes: 35,
  firstPollMs: 5_000,
  pollIntervalMs: 1_800_000,
  focusPollMs: 300_000,
  notifyBeforeMs: 30_000,
  notifyAfterMs: 60_000,
  leadMs: 0,
  maxScheduled: 40,
  dedupSpanMs: 14_400_000,
  indexSpanMs: 86_400_000,
  clickWindowMs: 1_800_000,
  drainTries: 20,
  drainEveryMs: 500,
} as const;

export const DEDUP_KEY = "vantrel_meeting_notif_dedup_v2";
export const EVENT_INDEX_KEY = "vantrel_notif_event_index_v1";
export const NOTIFICATION_PREFIX = "vantrel-upcoming-";

export interface UpcomingEvent {
  id: string;
  title?: string | null;
  start: string;
  end?: string | null;
}

interface IndexedEvent {
  eventId: string;
  title: string;
  start: string;
  end?: string;
  storedAt: number;
}

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface SchedulerDeps {
  now: () => number;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  storage: KeyValueStore | null;
  send: (title: string, body: string) => Promise<unknown>;
  formatTime: (when: Date) => string;
  log: (line: string) => void;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

function readJson(storage: KeyValueStore | null, key: string): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(key) ?? "{}");
    return isRecord(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

function writeJson(storage: KeyValueStore | null, key: string, value: unknown): void {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch {
    // Without storage the reminders keep their state in memory only.
  }
}

const cut = (text: string, length: number): string => Array.from(text).slice(0, length).join("");

export function notificationId(eventId: string): string {
  return `${NOTIFICATION_PREFIX}${eventId}`;
}

export function notificationBody(event: UpcomingEvent, formatTime: (when: Date) => string): string {
  const title = cut((event.title ?? "").trim() || texts.untitled, 120);
  const when = new Date(event.start);
  let time = event.start;
  if (!Number.isNaN(when.getTime())) {
    try {
      time = formatTime(when);
    } catch {
      time = event.start;
    }
  }
  return texts.body(title, time);
}

const dedupKey = (event: UpcomingEvent) => `${event.id}@${event.start}`;
const errorText = (error: unknown): string => (error instanceof Error ? error.message : typeof error === "string" ? error : JSON.stringify(error));

export type ClickTarget = { kind: "start"; event: { eventId: string; title: string; start: string; end?: string } } | { kind: "unknown" } | { kind: "late"; minutes: number };

export interface UpcomingScheduler {
  // One poll's reply.
  handle(events: readonly UpcomingEvent[]): void;
  // The event that a click on a reminder names, when it is still useful.
  clickTarget(identifier: string): ClickTarget;
  scheduledStarts(): ReadonlyMap<string, string>;
  isNotified(event: UpcomingEvent): boolean;
  stop(): void;
}

export function createUpcomingScheduler(deps: SchedulerDeps): UpcomingScheduler {
  const scheduled = new Map<string, { handle: unknown; scheduledStart: string }>();
  let stopped = false;

  // The announced meetings of the last 4 hours.
  const notified = new Map<string, number>();
  for (const [key, value] of Object.entries(readJson(deps.storage, DEDUP_KEY))) {
    const at = isRecord(value) ? value.notifiedAt : undefined;
    if (typeof at === "number" && deps.now() - at <= UPCOMING.dedupSpanMs) notified.set(key, at);
  }
  const saveNotified = () => writeJson(deps.storage, DEDUP_KEY, Object.fromEntries([...notified].map(([key, at]) => [key, { notifiedAt: at }])));

  const readIndex = (): Record<string, IndexedEvent> => {
    const index: Record<string, IndexedEvent> = {};
    for (const [key, value] of Object.entries(readJson(deps.storage, EVENT_INDEX_KEY))) {
      if (isRecord(value) && typeof value.storedAt === "number" && deps.now() - value.storedAt <= UPCOMING.indexSpanMs) index[key] = value as unknown as IndexedEvent;
    }
    return index;
  };

  function notify(event: UpcomingEvent): void {
    const identifier = notificationId(event.id);
    const index = readIndex();
    index[identifier] = {
      eventId: event.id,
      title: event.title ?? "",
      start: event.start,
      ...(event.end ? { end: event.end } : {}),
      storedAt: deps.now(),
    };
    writeJson(deps.storage, EVENT_INDEX_KEY, index);
    deps.send(texts.title, notificationBody(event, deps.formatTime)).then(
      () => deps.log(texts.log.sent(event.id)),
      (error: unknown) => deps.log(texts.log.sendFailed(event.id, errorText(error))),
    );
    // Recorded even when the service refused it: it is not tried again.
    notified.set(dedupKey(event), deps.now());
    saveNotified();
  }

  function schedule(event: UpcomingEvent, start: number): void {
    const held = scheduled.get(event.id);
    if (held) {
      if (held.scheduledStart === event.start) return;
      deps.log(texts.log.startChanged(event.id, held.scheduledStart, event.start));
      deps.clearTimer(held.handle);
      scheduled.delete(event.id);
    } else if (notified.has(dedupKey(event))) {
      return;
    }
    if (scheduled.size >= UPCOMING.maxScheduled) return;
    const delay = start - UPCOMING.leadMs - deps.now();
    if (delay < -UPCOMING.notifyBeforeMs) return;
    const wait = Math.max(0, delay);
    const handle = deps.setTimer(() => {
      scheduled.delete(event.id);
      if (stopped || notified.has(dedupKey(event))) return;
      deps.log(texts.log.fired(event.id));
      notify(event);
    }, wait);
    scheduled.set(event.id, { handle, scheduledStart: event.start });
    deps.log(texts.log.scheduled(event.id, Math.round(wait / 1000), event.start));
  }

  return {
    handle(events) {
      if (stopped) return;
      const now = deps.now();
      const seen = new Set<string>();
      for (const event of events) {
        seen.add(event.id);
        const start = Date.parse(event.start);
        if (Number.isNaN(start)) continue;
        const delta = start - now;
        const held = scheduled.get(event.id);
        if (delta >= -UPCOMING.notifyBeforeMs && delta <= UPCOMING.notifyAfterMs && !notified.has(dedupKey(event)) && !held) {
          notify(event);
          continue;
        }
        // A meeting already waiting whose start moved is set again.
        if (start > now && (!held || held.scheduledStart !== event.start)) schedule(event, start);
      }
      for (const [id, held] of [...scheduled]) {
        if (seen.has(id)) continue;
        deps.clearTimer(held.handle);
        scheduled.delete(id);
        for (const key of [...notified.keys()]) if (key.startsWith(`${id}@`)) notified.delete(key);
      }
      saveNotified();
    },

    clickTarget(identifier) {
      const entry = Object.hasOwn(readIndex(), identifier) ? readIndex()[identifier] : undefined;
      if (!entry) return { kind: "unknown" };
      const start = Date.parse(entry.start);
      const endParsed = entry.end ? Date.parse(entry.end) : Number.NaN;
      const end = Number.isNaN(endParsed) ? start + UPCOMING.clickWindowMs : endParsed;
      if (Number.isNaN(start) || deps.now() > end) return { kind: "late", minutes: Number.isNaN(start) ? 0 : Math.round((deps.now() - start) / 60_000) };
      return { kind: "start", event: { eventId: entry.eventId, title: entry.title, start: entry.start, ...(entry.end ? { end: entry.end } : {}) } };
    },

    scheduledStarts: () => new Map([...scheduled].map(([id, held]) => [id, held.scheduledStart])),
    isNotified: (event) => notified.has(dedupKey(event)),

    stop() {
      stopped = true;
      for (const held of scheduled.values()) deps.clearTimer(held.handle);
      scheduled.clear();
    },
  };
}

// How a failed read of the upcoming meetings counts.
export function fetchFailureKind(error: unknown): "none" | "refused" | "other" {
  const text = (
    error instanceof Error ? error.message : typeof error === "string" ? error : isRecord(error) ? [error.detail, error.message].filter((p) => typeof p === "string").join(" ") : ""
  ).toLowerCase();
  const status = isRecord(error) ? error.status : undefined;
  if (status === 404 || text.includes("404") || text.includes("not found")) return "none";
  if (status === 401 || status === 403 || text.includes("401") || text.includes("403") || text.includes("not authenticated") || text.includes("forbidden")) return "refused";
  return "other";
}
