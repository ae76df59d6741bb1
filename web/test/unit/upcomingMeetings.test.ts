import { beforeEach, describe, expect, it } from "vitest";

import { createUpcomingScheduler, DEDUP_KEY, EVENT_INDEX_KEY, fetchFailureKind, notificationBody, type SchedulerDeps, type UpcomingEvent } from "../../frame/upcomingMeetings";
import { refusal } from "./support/refusals";

// A clock and timers the test moves by hand.
function fakeClock(start: number) {
  let now = start;
  let next = 1;
  const timers = new Map<number, { at: number; run: () => void }>();
  return {
    now: () => now,
    setTimer: (run: () => void, ms: number) => {
      const id = next++;
      timers.set(id, { at: now + ms, run });
      return id;
    },
    clearTimer: (handle: unknown) => timers.delete(handle as number),
    pending: () => timers.size,
    advance(ms: number) {
      const until = now + ms;
      for (;;) {
        const due = [...timers].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].run();
      }
      now = until;
    },
  };
}

const T0 = Date.parse("2026-03-02T10:00:00Z");
const at = (ms: number) => new Date(T0 + ms).toISOString();

let clock: ReturnType<typeof fakeClock>;
let sent: string[];
let store: Map<string, string>;
let deps: SchedulerDeps;

beforeEach(() => {
  clock = fakeClock(T0);
  sent = [];
  store = new Map();
  deps = {
    now: clock.now,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
    storage: { getItem: (key) => store.get(key) ?? null, setItem: (key, value) => store.set(key, value) },
    send: (_title, body) => {
      sent.push(body);
      return Promise.resolve(null);
    },
    formatTime: (when) => when.toISOString().slice(11, 16),
    log: () => undefined,
  };
});

describe("one poll's reply", () => {
  it.each([
    ["started 20 s ago", -20_000, true, false],
    ["started 40 s ago", -40_000, false, false],
    ["starts in 50 s", 50_000, true, false],
    ["starts in 20 min", 1_200_000, false, true],
  ])("a meeting that %s: notified now %s, scheduled %s", (_name, offset, now, scheduled) => {
    const scheduler = createUpcomingScheduler(deps);
    scheduler.handle([{ id: "m", title: "Point", start: at(offset) }]);
    expect(sent.length).toBe(now ? 1 : 0);
    expect(scheduler.scheduledStarts().has("m")).toBe(scheduled);
  });

  it("announces a scheduled meeting at its start, once, even over a restart within 4 hours", () => {
    const scheduler = createUpcomingScheduler(deps);
    const event = { id: "m", title: "Point", start: at(1_200_000) };
    scheduler.handle([event]);
    clock.advance(1_199_000);
    expect(sent).toEqual([]);
    clock.advance(1_000);
    expect(sent).toEqual(["Voulez-vous utiliser Vantrel pour « Point » (10:20) ?"]);
    expect(scheduler.scheduledStarts().size).toBe(0);
    scheduler.handle([event]);
    expect(sent).toHaveLength(1);
    const after = createUpcomingScheduler(deps);
    after.handle([event]);
    expect(sent).toHaveLength(1);
    expect(Object.keys(JSON.parse(store.get(DEDUP_KEY) ?? "{}") as object)).toEqual([`m@${event.start}`]);
  });

  it("sets a meeting whose start moved again, for its new start", () => {
    const scheduler = createUpcomingScheduler(deps);
    scheduler.handle([{ id: "m", title: "Point", start: at(600_000) }]);
    scheduler.handle([{ id: "m", title: "Point", start: at(2_400_000) }]);
    expect(scheduler.scheduledStarts().get("m")).toBe(at(2_400_000));
    expect(clock.pending()).toBe(1);
    clock.advance(600_000);
    expect(sent).toEqual([]);
    clock.advance(1_800_000);
    expect(sent).toHaveLength(1);
  });

  it("forgets a meeting that left the reply, so that it can come back", () => {
    const scheduler = createUpcomingScheduler(deps);
    const soon = { id: "a", title: "", start: at(10_000) };
    scheduler.handle([soon, { id: "b", title: "B", start: at(900_000) }]);
    expect(scheduler.isNotified(soon)).toBe(true);
    scheduler.handle([soon]);
    expect(scheduler.scheduledStarts().has("b")).toBe(false);
    expect(clock.pending()).toBe(0);
    scheduler.handle([]);
    expect(scheduler.isNotified(soon)).toBe(true);
    scheduler.handle([{ id: "c", title: "C", start: at(900_000) }]);
    expect(scheduler.isNotified(soon)).toBe(true);
    // An entry is dropped only with a scheduled meeting of its id.
    scheduler.handle([{ id: "a", title: "", start: at(900_000) }]);
    scheduler.handle([]);
    expect(scheduler.isNotified(soon)).toBe(false);
  });

  it("holds at most 40 meetings; the 41st waits for a free slot", () => {
    const scheduler = createUpcomingScheduler(deps);
    const events: UpcomingEvent[] = Array.from({ length: 41 }, (_, i) => ({ id: `e${String(i)}`, title: "x", start: at(600_000 + i * 1_000) }));
    scheduler.handle(events);
    expect(scheduler.scheduledStarts().size).toBe(40);
    expect(scheduler.scheduledStarts().has("e40")).toBe(false);
    // The reply that drops one frees its slot once read; the next one fills it.
    scheduler.handle(events.slice(1));
    expect(scheduler.scheduledStarts().size).toBe(39);
    scheduler.handle(events.slice(1));
    expect(scheduler.scheduledStarts().has("e40")).toBe(true);
  });

  it("drops broken stored entries and those older than 4 hours", () => {
    store.set(DEDUP_KEY, JSON.stringify({ [`old@${at(0)}`]: { notifiedAt: T0 - 14_500_000 }, [`new@${at(0)}`]: { notifiedAt: T0 - 1_000 } }));
    const scheduler = createUpcomingScheduler(deps);
    expect(scheduler.isNotified({ id: "old", start: at(0) })).toBe(false);
    expect(scheduler.isNotified({ id: "new", start: at(0) })).toBe(true);
    store.set(DEDUP_KEY, "{pas du json");
    expect(createUpcomingScheduler(deps).isNotified({ id: "new", start: at(0) })).toBe(false);
  });

  it("stops every timer when stopped", () => {
    const scheduler = createUpcomingScheduler(deps);
    scheduler.handle([{ id: "m", start: at(600_000) }]);
    scheduler.stop();
    clock.advance(700_000);
    expect(sent).toEqual([]);
    expect(clock.pending()).toBe(0);
  });
});

describe("a click on a reminder", () => {
  it.each([
    ["before its end", { id: "m", title: "Point", start: at(10_000), end: at(3_600_000) }, 1_800_000, "start"],
    ["after its end", { id: "m", title: "Point", start: at(10_000), end: at(600_000) }, 1_000_000, "late"],
    ["without end, 29 min in", { id: "m", title: "Point", start: at(10_000) }, 1_750_000, "start"],
    ["without end, 31 min in", { id: "m", title: "Point", start: at(10_000) }, 1_870_000, "late"],
  ])("%s", (_name, event, wait, kind) => {
    const scheduler = createUpcomingScheduler(deps);
    scheduler.handle([event]);
    expect(Object.keys(JSON.parse(store.get(EVENT_INDEX_KEY) ?? "{}") as object)).toEqual(["vantrel-upcoming-m"]);
    clock.advance(wait);
    expect(scheduler.clickTarget("vantrel-upcoming-m").kind).toBe(kind);
    expect(scheduler.clickTarget("vantrel-upcoming-autre").kind).toBe("unknown");
  });
});

describe("the reminder's words and the read's failures", () => {
  it.each([
    [{ id: "x", start: "2026-03-02T14:05:00Z" }, "Voulez-vous utiliser Vantrel pour « votre réunion » (14:05) ?"],
    [{ id: "x", title: "  Revue  ", start: "2026-03-02T09:30:00Z" }, "Voulez-vous utiliser Vantrel pour « Revue » (09:30) ?"],
    [{ id: "x", title: "a".repeat(130), start: "2026-03-02T09:30:00Z" }, `Voulez-vous utiliser Vantrel pour « ${"a".repeat(120)} » (09:30) ?`],
    [{ id: "x", title: "R", start: "demain" }, "Voulez-vous utiliser Vantrel pour « R » (demain) ?"],
  ])("%j", (event, body) => {
    expect(notificationBody(event, (when) => when.toISOString().slice(11, 16))).toBe(body);
  });

  it.each([
    ["a 404", refusal(404, "nope"), "none"],
    ["a JSON 404", refusal(404, { detail: "Not Found" }), "none"],
    ["a refused session", new Error("Not authenticated"), "refused"],
    ["a 403", refusal(403, { detail: "Forbidden" }), "refused"],
    ["a 500", refusal(500, "boom"), "other"],
  ])("%s counts as %s", async (_name, error, kind) => {
    expect(fetchFailureKind(await error)).toBe(kind);
  });
});
