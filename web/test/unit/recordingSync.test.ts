import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createAutoSynthesisEligibility, SESSION_AT_KEY, ELIGIBLE_KEY } from "../../data/autoSynthesis";
import type { Meeting } from "../../data/meeting";
import { mergeFetchedWithOptimisticMeetings, realMeetingMatchesOptimistic } from "../../data/optimisticMerge";
import { normalizeTitle } from "../../data/titles";
import { createAutoSynthesisRunner, type AutoSynthesisRunnerParts } from "../../recording/autoSynthesisRunner";
import { CLOSE_SAVE_WAIT_MS, createCloseHandler } from "../../recording/mainWindowClose";
import { createMeetingsSync, type MeetingsSyncParts } from "../../recording/meetingsSync";
import { readPendingAutoStart, setPendingAutoStart, PENDING_AUTO_START_KEY } from "../../recording/pendingAutoStart";
import { addPendingRecording, listPendingRecordings, resolvePendingRecordings } from "../../recording/pendingRecordings";
import type { QueueJob, StatusPayload } from "../../recording/recordingBridge";
import { pageLogger } from "../../shell/pageLogger";
import { formatRecordingDuration, useRecordingUiStore } from "../../recording/recordingUiStore";
import { createSingleFlight } from "../../recording/singleFlight";
import { reduceStatusReply, setRecordingStopInProgress, startRecordingStatusPoll, type PollView } from "../../recording/statusPoll";

const NOW = Date.parse("2026-06-01T12:00:00Z");
const MIN = 60_000;
const at = (offsetMs: number) => new Date(NOW + offsetMs).toISOString();

// Every status poll a test starts is stopped after it, even when it fails.
const polls: (() => void)[] = [];
const startPoll = (...args: Parameters<typeof startRecordingStatusPoll>) => {
  const stop = startRecordingStatusPoll(...args);
  polls.push(stop);
  return stop;
};
afterEach(() => {
  for (const stop of polls.splice(0)) stop();
});

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  useRecordingUiStore.getState().reset();
  setRecordingStopInProgress(false);
});
afterEach(() => vi.useRealTimers());

const status = (fields: Partial<StatusPayload>): StatusPayload => ({
  is_recording: false,
  is_paused: false,
  is_system_audio_recording: false,
  system_audio_available: true,
  system_audio_permission: true,
  online: true,
  queue_len: 0,
  pending_queue_count: 0,
  last_result: null,
  ...fields,
});

describe("the status reply", () => {
  const view = (state: PollView["state"], duration = 0, desktopStartTime: number | null = null): PollView => ({ state, duration, desktopStartTime });
  it.each([
    ["a stop running, still recording", view("recording", 40), true, status({ is_recording: true }), { state: "processing", ticker: { kind: "stop" } }],
    ["a stop running, paused", view("paused", 40), true, status({ is_recording: true, is_paused: true }), { state: "processing", ticker: { kind: "stop" } }],
    ["a stop running, recorder stopped", view("processing", 40, 5), true, status({}), { lowerStop: true, state: "idle", duration: 0, desktopStartTime: null, ticker: { kind: "stop" } }],
    ["processing, not recording, no stop", view("processing", 40), false, status({}), { ticker: { kind: "stop" } }],
    ["recording, recorder stopped elsewhere", view("recording", 40, 5), false, status({}), { state: "idle", duration: 0, desktopStartTime: null, ticker: { kind: "stop" } }],
    [
      "idle, recorder started elsewhere",
      view("idle"),
      false,
      status({ is_recording: true, recording_started_at_ms: NOW - 30_000, recording_duration_secs: 30 }),
      { state: "recording", desktopStartTime: NOW - 30_000, duration: 30, ticker: { kind: "anchor", at: NOW - 30_000 } },
    ],
    [
      "a numeric text start",
      view("recording", 3, 7),
      false,
      status({ is_recording: true, recording_started_at_ms: String(NOW - 9_000), recording_duration_secs: 9 }),
      { desktopStartTime: NOW - 9_000, duration: 9, ticker: { kind: "anchor", at: NOW - 9_000 } },
    ],
    [
      "a start of 0 keeps the stored one",
      view("recording", 3, 7),
      false,
      status({ is_recording: true, recording_started_at_ms: 0, recording_duration_secs: 4 }),
      { duration: 4, ticker: { kind: "anchor", at: NOW - 4_000 } },
    ],
    [
      "a negative start, none stored: now",
      view("recording", 3),
      false,
      status({ is_recording: true, recording_started_at_ms: -5 }),
      { desktopStartTime: NOW, duration: 3, ticker: { kind: "anchor", at: NOW - 3_000 } },
    ],
    [
      "a non-numeric text start is ignored",
      view("recording", 3, 7),
      false,
      status({ is_recording: true, recording_started_at_ms: "demain" }),
      { duration: 3, ticker: { kind: "anchor", at: NOW - 3_000 } },
    ],
    [
      "paused with its duration",
      view("recording", 12, 7),
      false,
      status({ is_recording: true, is_paused: true, recording_duration_secs: 10 }),
      { state: "paused", duration: 10, ticker: { kind: "stop" } },
    ],
  ] as const)("%s", (_name, current, stopping, reply, step) => {
    expect(reduceStatusReply(current, reply, stopping, NOW)).toEqual(step);
  });

  it("formats the shown time as minutes and seconds", () => {
    expect([0, 9, 61, 3_600, 6_000].map(formatRecordingDuration)).toEqual(["00:00", "00:09", "01:01", "60:00", "100:00"]);
  });
});

describe("the status poll", () => {
  it("keeps one get_status in flight with a 2 s reply, and the duration follows the native one", async () => {
    vi.useFakeTimers({ now: NOW });
    let inFlight = 0;
    let most = 0;
    let calls = 0;
    const read = async () => {
      calls += 1;
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((resolve) => setTimeout(resolve, 2_000));
      inFlight -= 1;
      return status({ is_recording: true, recording_started_at_ms: NOW, recording_duration_secs: Math.floor((Date.now() - NOW) / 1_000) });
    };
    const stop = startPoll({ read });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(most).toBe(1);
    expect(calls).toBeLessThanOrEqual(6);
    expect(useRecordingUiStore.getState().state).toBe("recording");
    expect(useRecordingUiStore.getState().duration).toBeGreaterThanOrEqual(9);
    stop();
  });

  it("a second start while one runs does nothing", async () => {
    vi.useFakeTimers({ now: NOW });
    const read = vi.fn(() => Promise.resolve(status({})));
    const stop = startPoll({ read });
    const again = startPoll({ read: () => Promise.reject(new Error("not me")) });
    await vi.advanceTimersByTimeAsync(1_100);
    again();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(read.mock.calls.length).toBeGreaterThanOrEqual(4);
    stop();
  });

  it("drops a reply older than the one last applied", async () => {
    const applied: number[] = [];
    let release!: (value: number) => void;
    const flight = createSingleFlight(
      () => new Promise<number>((resolve) => (release = resolve)),
      (value) => applied.push(value),
    );
    expect(flight.run()).toBe(true);
    expect(flight.run()).toBe(false);
    const late = release;
    flight.reset();
    flight.run();
    release(2);
    late(1);
    await Promise.resolve();
    await Promise.resolve();
    expect(applied).toEqual([2]);
  });
});

describe("titles and windows", () => {
  it.each([
    ["Point d'équipe", "point d'équipe"],
    ["  Revue   produit ", "revue produit"],
    ["Revue_produit", "revue produit"],
    ["Revue — produit", "revue produit"],
    ["Revue – produit", "revue produit"],
    ["Revue-produit", "revue produit"],
    ["Client : Acme", "client acme"],
    ["Client::Acme__2", "client acme 2"],
  ])("%j normalises to %j", (title, normal) => {
    expect(normalizeTitle(title)).toBe(normal);
  });

  const optimistic: Meeting = { id: "optimistic-1", title: "Revue produit", created_at: at(0) };
  it.each([
    ["14 min apart", { id: "m1", title: "revue-produit", created_at: at(14 * MIN) }, true],
    ["16 min apart", { id: "m1", title: "Revue produit", created_at: at(16 * MIN) }, false],
    ["no date", { id: "m1", title: "REVUE : produit" }, true],
    ["another title", { id: "m1", title: "Revue client", created_at: at(0) }, false],
    ["a blank title", { id: "m1", title: " ", created_at: at(0) }, false],
  ] as const)("a real meeting %s matches: %s", (_name, real, matches) => {
    expect(realMeetingMatchesOptimistic(real, optimistic)).toBe(matches);
  });

  it("merges the optimistic meetings no fetched one stands for, newest first", () => {
    const fetched: Meeting[] = [{ id: "m2", title: "Autre", created_at: at(-10 * MIN) }];
    const held: Meeting[] = [optimistic, { id: "upload-pending-2", title: "Import", created_at: at(-20 * MIN) }, { id: "m9", title: "Vieux" }];
    expect(mergeFetchedWithOptimisticMeetings(fetched, held).map((m) => m.id)).toEqual(["optimistic-1", "m2", "upload-pending-2"]);
    const matched: Meeting[] = [{ id: "m1", title: "Revue produit", created_at: at(MIN) }];
    expect(mergeFetchedWithOptimisticMeetings(matched, [optimistic])).toEqual(matched);
  });

  it.each([
    [11, true],
    [13, false],
  ])("a pending recording meets a meeting %i h later: resolved %s", (hours, resolved) => {
    addPendingRecording({ id: "p1", title: "Revue_Produit", duration_secs: 60, created_at: at(0) });
    resolvePendingRecordings([{ id: "m1", title: "revue produit", created_at: at(hours * 3_600_000) }]);
    expect(listPendingRecordings().map((p) => p.id)).toEqual(resolved ? [] : ["p1"]);
  });

  it.each([
    [59, true],
    [61, false],
  ])("a pending auto-start written %i min ago is read: %s", (minutes, kept) => {
    setPendingAutoStart({ eventId: "e".repeat(300), title: "t".repeat(250), start: "s".repeat(80), end: "e".repeat(80) }, () => NOW - minutes * MIN);
    const read = readPendingAutoStart(() => NOW);
    if (kept) {
      expect([read?.eventId.length, read?.title.length, read?.start.length, read?.end?.length]).toEqual([256, 200, 64, 64]);
    } else {
      expect(read).toBeNull();
      expect(localStorage.getItem(PENDING_AUTO_START_KEY)).toBeNull();
    }
  });

  it("a damaged or incomplete auto-start reads as nothing", () => {
    for (const text of ["{", JSON.stringify({ eventId: "e", title: "t", start: "s", createdAt: "now" }), JSON.stringify({ title: "t", start: "s", createdAt: NOW })]) {
      localStorage.setItem(PENDING_AUTO_START_KEY, text);
      expect(readPendingAutoStart(() => NOW)).toBeNull();
    }
  });
});

function eligibility(enabled: boolean | "unreadable") {
  return createAutoSynthesisEligibility({
    preferences: () => (enabled === "unreadable" ? Promise.reject(new Error("io")) : Promise.resolve({ auto_synthese_enabled: enabled })),
    storage: () => sessionStorage,
    now: () => NOW,
  });
}

describe("the automatic-summary marks", () => {
  it.each([
    ["119 s before the session", at(-119_000), true],
    ["121 s before", at(-121_000), false],
    ["29 min after", at(29 * MIN), true],
    ["31 min after", at(31 * MIN), false],
  ] as const)("a meeting made %s is marked: %s", async (_name, createdAt, marked) => {
    const rules = eligibility(true);
    await rules.markAutoSynthesisRecordingSession("");
    await rules.maybeMarkMeetingFromRecordingSession({ id: "m1", title: "Autre chose", created_at: createdAt, transcript_status: "processing" });
    expect(rules.isMeetingEligibleForAutoSynthesis("m1")).toBe(marked);
  });

  it("marks by the session's title, never an optimistic id or a failed transcript, and moves a mark to the real meeting", async () => {
    const rules = eligibility(true);
    await rules.markAutoSynthesisRecordingSession("Revue — Produit");
    await rules.markOptimisticMeetingForAutoSynthesis("optimistic-1");
    await rules.maybeMarkMeetingFromRecordingSession({ id: "m1", title: "revue produit", created_at: at(5 * 3_600_000) });
    await rules.maybeMarkMeetingFromRecordingSession({ id: "m2", title: "revue produit", transcript_status: "failed" });
    await rules.maybeMarkMeetingFromRecordingSession({ id: "optimistic-9", title: "revue produit" });
    expect(["m1", "m2", "optimistic-9"].map(rules.isMeetingEligibleForAutoSynthesis)).toEqual([true, false, false]);
    rules.transferAutoSynthesisEligibility("optimistic-1", "m3");
    expect([rules.isMeetingEligibleForAutoSynthesis("optimistic-1"), rules.isMeetingEligibleForAutoSynthesis("m3")]).toEqual([false, true]);
    // Read back by a new page's module.
    expect(eligibility(true).isMeetingEligibleForAutoSynthesis("m3")).toBe(true);
  });

  it.each([false, "unreadable"] as const)("with the automatic summary %s, no mark is ever written", async (setting) => {
    const rules = eligibility(setting);
    await rules.markAutoSynthesisRecordingSession("Revue produit");
    await rules.markOptimisticMeetingForAutoSynthesis("optimistic-1");
    await rules.maybeMarkMeetingFromRecordingSession({ id: "m1", title: "Revue produit", created_at: at(0) });
    expect([sessionStorage.getItem(SESSION_AT_KEY), sessionStorage.getItem(ELIGIBLE_KEY), rules.isMeetingEligibleForAutoSynthesis("m1")]).toEqual([null, null, false]);
  });

  it("a damaged stored set is ignored", () => {
    sessionStorage.setItem(ELIGIBLE_KEY, "{not json");
    expect(eligibility(true).isMeetingEligibleForAutoSynthesis("m1")).toBe(false);
  });
});

function runner(enabled: boolean, eligible = true) {
  const generate = vi.fn<AutoSynthesisRunnerParts["generateSummary"]>(() => Promise.resolve({}));
  const updates: [string, Partial<Meeting>][] = [];
  const popups: string[] = [];
  let watcher: ((status: string, meeting: Meeting) => void) | null = null;
  const tracked: string[] = [];
  const run = createAutoSynthesisRunner({
    preferences: () => Promise.resolve({ auto_synthese_enabled: enabled, auto_synthese_template_id: "tpl" }),
    eligibility: { isMeetingEligibleForAutoSynthesis: () => eligible, clearAutoSynthesisEligibility: () => undefined },
    updateMeeting: (id, patch) => updates.push([id, patch]),
    generateSummary: generate,
    watchSummaryStatus: (_id, onStatus) => {
      watcher = onStatus;
      return () => undefined;
    },
    generations: {
      addGeneration: (id) => tracked.push(`add ${id}`),
      markCompleted: (id) => tracked.push(`done ${id}`),
      removeGeneration: (id) => tracked.push(`remove ${id}`),
    },
    setTimeout: (task) => task(),
  });
  run.setAutoSynthesisPopups({ showSuccessPopup: (t, x) => popups.push(`${t}: ${x}`), showErrorPopup: (t, x) => popups.push(`${t}: ${x}`) });
  return { run, generate, updates, popups, tracked, watcher: () => watcher };
}

const transcribed: Meeting = { id: "m1", title: "Revue", transcript_status: "completed" };

describe("the automatic summary", () => {
  it("runs once per meeting, with its template, and reports the result", async () => {
    const { run, generate, updates, popups, tracked, watcher } = runner(true);
    await Promise.all([run.runAutoSynthesis(transcribed), run.runAutoSynthesis(transcribed)]);
    await run.runAutoSynthesis(transcribed);
    expect(generate.mock.calls).toEqual([["m1", "tpl", true]]);
    expect(updates[0]).toEqual(["m1", { summary_status: "processing", template_id: "tpl" }]);
    watcher()?.("completed", { ...transcribed, summary_status: "completed" });
    expect(popups).toEqual(['Synthèse terminée: "Revue" est prêt']);
    expect(tracked).toEqual(["add m1", "done m1", "remove m1"]);
  });

  it.each([
    ["off", runner(false), transcribed],
    ["not marked", runner(true, false), transcribed],
    ["shared", runner(true), { ...transcribed, is_shared: true }],
    ["summary processing", runner(true), { ...transcribed, summary_status: "processing" }],
    ["summary completed", runner(true), { ...transcribed, summary_status: "completed" }],
    ["summary written", runner(true), { ...transcribed, summary_text: "Déjà là" }],
    ["transcript running", runner(true), { ...transcribed, transcript_status: "processing" }],
  ] as const)("with the meeting %s, no summary is requested", async (_name, made, meeting) => {
    await made.run.runAutoSynthesis(meeting);
    expect(made.generate).not.toHaveBeenCalled();
    expect(made.updates).toEqual([]);
  });

  it("a failed request lets a later announcement try again", async () => {
    const made = runner(true);
    made.generate.mockRejectedValueOnce(new Error("500"));
    await made.run.runAutoSynthesis(transcribed);
    expect(made.popups).toEqual(['Erreur: Impossible de lancer la synthèse automatique pour "Revue".']);
    await made.run.runAutoSynthesis(transcribed);
    expect(made.generate).toHaveBeenCalledTimes(2);
  });
});

function syncParts(overrides: Partial<MeetingsSyncParts> = {}) {
  const notified: string[] = [];
  const summaries: string[] = [];
  let queueListener: (() => void) | null = null;
  const parts: MeetingsSyncParts = {
    fetchMeetings: () => Promise.resolve([]),
    heldMeetings: () => [],
    removeMeeting: () => undefined,
    updateMeeting: () => undefined,
    listJobs: () => Promise.resolve([]),
    onQueueUpdated: (consumer) => {
      queueListener = consumer;
      return Promise.resolve(() => (queueListener = null));
    },
    eligibility: eligibility(true),
    notifyTranscriptionComplete: (m) => notified.push(m.id),
    runAutoSynthesis: (m) => summaries.push(m.id),
    watchTranscriptionStatus: () => () => undefined,
    resolvePendingRecordings: () => undefined,
    now: () => Date.now(),
    ...overrides,
  };
  return { parts, notified, summaries, queueUpdated: () => queueListener?.() };
}

describe("the meetings follow-up", () => {
  it("announces a transcription seen running then completed, and polls every 3 s while a job waits", async () => {
    vi.useFakeTimers({ now: NOW });
    let status: Meeting["transcript_status"] = "processing";
    const fetchMeetings = vi.fn(() => Promise.resolve([{ id: "m1", title: "Revue", transcript_status: status, created_at: at(0) }]));
    let jobs: QueueJob[] = [{ id: "j", status: "uploading" } as QueueJob];
    const { parts, notified, summaries, queueUpdated } = syncParts({ fetchMeetings, listJobs: () => Promise.resolve(jobs) });
    const stop = createMeetingsSync(parts);
    await vi.advanceTimersByTimeAsync(10);
    queueUpdated();
    await vi.advanceTimersByTimeAsync(9_100);
    const polled = fetchMeetings.mock.calls.length;
    expect(polled).toBeGreaterThanOrEqual(4);
    status = "completed";
    jobs = [];
    queueUpdated();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(notified).toEqual(["m1"]);
    expect(summaries).toEqual(["m1"]);
    // The upload is done and no meeting is in the session's window: polling ends.
    const settled = fetchMeetings.mock.calls.length;
    await vi.advanceTimersByTimeAsync(9_000);
    expect(fetchMeetings.mock.calls.length).toBe(settled);
    stop();
  });

  it("keeps one job listing in flight with a slow queue, however many updates come", async () => {
    vi.useFakeTimers({ now: NOW });
    let inFlight = 0;
    let most = 0;
    const listJobs = async () => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((resolve) => setTimeout(resolve, 2_000));
      inFlight -= 1;
      return [];
    };
    const { parts, queueUpdated } = syncParts({ listJobs });
    const stop = createMeetingsSync(parts);
    for (let i = 0; i < 10; i++) {
      queueUpdated();
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(6_000);
    expect(most).toBe(1);
    stop();
  });

  it("with the automatic summary off, a recording's meeting gets no mark and no summary request", async () => {
    vi.useFakeTimers({ now: NOW });
    const rules = eligibility(false);
    await rules.markAutoSynthesisRecordingSession("Revue");
    const made = runner(false);
    const { parts, notified } = syncParts({
      eligibility: rules,
      fetchMeetings: () => Promise.resolve([{ id: "m1", title: "Revue", transcript_status: "completed", created_at: at(0) }]),
      runAutoSynthesis: (meeting) => made.run.runAutoSynthesis(meeting),
    });
    const stop = createMeetingsSync(parts);
    window.dispatchEvent(new Event("vantrel:recording-saved"));
    await vi.advanceTimersByTimeAsync(7_000);
    expect(rules.isMeetingEligibleForAutoSynthesis("m1")).toBe(false);
    expect(sessionStorage.length).toBe(0);
    expect(notified).toEqual([]);
    expect(made.generate).not.toHaveBeenCalled();
    stop();
  });

  it.each([
    ["no recording session", false, [], 0],
    ["a session: only the meeting of its time and the one of its title", true, ["m-new", "m-titled"], 2],
  ] as const)("a refresh of 2,000 meetings with %s reads the automatic-summary setting that often", async (_name, session, marked, reads) => {
    vi.useFakeTimers({ now: NOW });
    let asked = 0;
    const rules = createAutoSynthesisEligibility({
      preferences: () => ((asked += 1), Promise.resolve({ auto_synthese_enabled: true })),
      storage: () => sessionStorage,
      now: () => NOW,
    });
    if (session) await rules.markAutoSynthesisRecordingSession("Revue produit");
    asked = 0;
    const listed: Meeting[] = Array.from({ length: 2_000 }, (_, i) => ({ id: `m${i}`, title: `Réunion ${i}`, transcript_status: "completed", created_at: at(-(i + 1) * 86_400_000) }));
    listed.push({ id: "m-new", title: "Autre", transcript_status: "processing", created_at: at(MIN) });
    listed.push({ id: "m-titled", title: "revue  produit", transcript_status: "completed", created_at: at(-30 * 86_400_000) });
    const { parts } = syncParts({ eligibility: rules, fetchMeetings: () => Promise.resolve(listed) });
    const stop = createMeetingsSync(parts);
    await vi.advanceTimersByTimeAsync(10);
    expect(asked).toBe(reads);
    expect(listed.filter((m) => rules.isMeetingEligibleForAutoSynthesis(m.id)).map((m) => m.id)).toEqual(marked);
    stop();
  });

  it("hands an optimistic meeting's mark to the real one and removes it", async () => {
    vi.useFakeTimers({ now: NOW });
    const rules = eligibility(true);
    await rules.markAutoSynthesisRecordingSession("Revue");
    await rules.markOptimisticMeetingForAutoSynthesis("optimistic-1");
    const removed: string[] = [];
    const { parts, notified } = syncParts({
      eligibility: rules,
      heldMeetings: () => [{ id: "optimistic-1", title: "Revue", created_at: at(0) }],
      removeMeeting: (id) => removed.push(id),
      fetchMeetings: () => Promise.resolve([{ id: "m1", title: "Revue", transcript_status: "completed", created_at: at(MIN) }]),
    });
    const stop = createMeetingsSync(parts);
    await vi.advanceTimersByTimeAsync(10);
    expect(removed).toEqual(["optimistic-1"]);
    // Never seen before and marked: announced at once.
    expect(notified).toEqual(["m1"]);
    stop();
  });
});

describe("the close question", () => {
  it.each([
    ["recording, confirmed", true, false, true, ["ask", "save", "quit"]],
    ["recording, declined", true, false, false, ["ask"]],
    ["recording, save dialog open", true, true, false, ["quit"]],
    ["not recording", false, false, false, ["quit"]],
  ] as const)("%s", async (_name, recording, saveOpen, yes, steps) => {
    const done: string[] = [];
    const handle = createCloseHandler({
      recording: () => recording,
      saveDialogOpen: () => saveOpen,
      confirm: () => {
        done.push("ask");
        return Promise.resolve(yes);
      },
      save: () => {
        done.push("save");
        return Promise.resolve();
      },
      quit: () => {
        done.push("quit");
        return Promise.resolve();
      },
    });
    await handle();
    expect(done).toEqual(steps);
  });

  it.each([
    ["never answers", () => new Promise<void>(() => undefined)],
    ["fails", () => Promise.reject(new Error("stop refused"))],
  ])("a confirmed close whose stop %s still quits, within 10 s", async (_name, save) => {
    vi.useFakeTimers();
    try {
      vi.spyOn(pageLogger, "warn").mockImplementation(() => undefined);
      const quit = vi.fn(() => Promise.resolve());
      const handle = createCloseHandler({ recording: () => true, saveDialogOpen: () => false, confirm: () => Promise.resolve(true), save, quit });
      const handled = handle();
      await vi.advanceTimersByTimeAsync(CLOSE_SAVE_WAIT_MS);
      await handled;
      expect(quit).toHaveBeenCalledTimes(1);
      expect(CLOSE_SAVE_WAIT_MS).toBeLessThan(10_000);
    } finally {
      vi.useRealTimers();
    }
  });

  it("ignores a request while one is handled", async () => {
    let answer!: (yes: boolean) => void;
    const asked = vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve)));
    const quit = vi.fn(() => Promise.resolve());
    const save = vi.fn(() => Promise.resolve());
    const handle = createCloseHandler({ recording: () => true, saveDialogOpen: () => false, confirm: asked, save, quit });
    const first = handle();
    await handle();
    answer(true);
    await first;
    expect([asked.mock.calls.length, save.mock.calls.length, quit.mock.calls.length]).toEqual([1, 1, 1]);
  });
});
