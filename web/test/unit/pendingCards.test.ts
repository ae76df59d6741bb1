// The pending-upload cards: which native jobs and web recordings show, how
// they pair, and their badges.

import { describe, expect, it } from "vitest";

import type { Meeting } from "../../data";
import { chunkProgress, jobsTurnedDone, pendingBadge, pendingItems, recordingOfDoneJob } from "../../meetings/pendingItems";
import type { PendingRecording, QueueJob } from "../../recording";

const T0 = Date.parse("2026-12-16T10:00:00Z");
const iso = (ms: number) => new Date(ms).toISOString();
const MIN = 60_000;

const job = (id: string, fields: Partial<QueueJob> = {}): QueueJob => ({
  id,
  file_path: `/q/${id}.wav`,
  status: "pending",
  retries: 0,
  updated_at: iso(T0),
  created_at: iso(T0),
  title: "Point équipe",
  ...fields,
});
const recording = (id: string, title: string, offsetMs: number): PendingRecording => ({ id, title, duration_secs: 30, created_at: iso(T0 + offsetMs) });
const meeting = (id: string, title: string, offsetMs: number): Meeting => ({ id, title, created_at: iso(T0 + offsetMs) });

describe("which cards show", () => {
  it.each<[string, QueueJob[], PendingRecording[], Meeting[], [string, string, string | null][]]>([
    ["a done job shows nothing", [job("j", { status: "done" })], [], [], []],
    ["a job whose result names a held meeting", [job("j", { result: { meeting_id: 42 } })], [], [meeting("42", "autre", -600 * MIN)], []],
    ["a job held by title within 60 min", [job("j")], [], [meeting("m", "point  ÉQUIPE", 59 * MIN)], []],
    ["a job with the same title 61 min away still shows", [job("j")], [], [meeting("m", "Point équipe", -61 * MIN)], [["job-j", "uploading", null]]],
    ["a job pairs with a web recording within 5 min", [job("j")], [recording("r", " Point équipe ", 4 * MIN)], [], [["job-j", "uploading", "r"]]],
    [
      "a recording 6 min away stays alone",
      [job("j")],
      [recording("r", "Point équipe", 6 * MIN)],
      [],
      [
        ["web-r", "pending_offline", "r"],
        ["job-j", "uploading", null],
      ],
    ],
    [
      "each recording pairs once: the second job of the same title takes none",
      [job("j1"), job("j2", { created_at: iso(T0 - MIN) })],
      [recording("r", "Point équipe", 0)],
      [],
      [
        ["job-j1", "uploading", "r"],
        ["job-j2", "uploading", null],
      ],
    ],
    ["a web recording held by a meeting shows nothing", [], [recording("r", "Démo", 0)], [meeting("m", "démo", 30 * MIN)], []],
    ["a failed job", [job("j", { status: "failed", retries: 3 })], [], [], [["job-j", "failed", null]]],
    ["a failed job beside the page's placeholder of its title", [job("j", { status: "failed", retries: 1 })], [], [meeting("optimistic-1", "Point équipe", MIN)], [["job-j", "failed", null]]],
    ["a failed job beside a held meeting of its title", [job("j", { status: "failed", retries: 1 })], [], [meeting("m", "Point équipe", MIN)], [["job-j", "failed", null]]],
    ["an uploading job beside the page's placeholder of its title", [job("j", { status: "uploading" })], [], [meeting("upload-pending-1", "Point équipe", MIN)], [["job-j", "uploading", null]]],
    ["a web recording beside the page's placeholder of its title shows nothing", [], [recording("r", "Démo", 0)], [meeting("optimistic-2", "Démo", MIN)], []],
  ])("%s", (_, jobs, recordings, meetings, expected) => {
    const items = pendingItems(jobs, recordings, meetings, true);
    expect(items.map((item) => [item.key, item.status, item.recording?.id ?? null])).toEqual(expected);
  });

  it("shows a pending job as waiting while offline, as uploading while online", () => {
    expect(pendingItems([job("j")], [], [], false)[0]?.status).toBe("pending");
    // Waiting offline, it is not on the backend whatever meeting has its title.
    expect(pendingItems([job("j")], [], [meeting("m", "Point équipe", MIN)], false).map((item) => item.status)).toEqual(["pending"]);
    expect(pendingItems([job("j", { status: "uploading" })], [], [], false)[0]?.status).toBe("uploading");
  });
});

describe("badges and chunks", () => {
  it.each<[Partial<QueueJob>, boolean, string]>([
    [{ status: "uploading" }, true, "Upload"],
    [{ status: "failed", retries: 3 }, true, "Échec 3/10"],
    [{ status: "failed", retries: 9 }, true, "Échec 9/10"],
    [{ status: "failed", retries: 10 }, true, "Abandon"],
    [{ status: "pending" }, false, "En attente"],
  ])("%o (online %s) reads %s", (fields, online, badge) => {
    const [item] = pendingItems([job("j", fields)], [], [], online);
    expect(item && pendingBadge(item)).toBe(badge);
  });

  it("counts the uploaded chunks of a chunked job", () => {
    const chunked = { chunks: [{ uploaded: true }, { uploaded: true }, { uploaded: false }] };
    expect(chunkProgress(job("j", { chunked_state: chunked }))).toBe("2/3 chunks");
    expect(chunkProgress(job("j"))).toBeNull();
  });
});

describe("a job turned done", () => {
  it("is one known before with another status", () => {
    const before = new Map([
      ["a", "uploading"],
      ["b", "done"],
    ]);
    const jobs = [job("a", { status: "done" }), job("b", { status: "done" }), job("c", { status: "done" })];
    expect(jobsTurnedDone(before, jobs).map((j) => j.id)).toEqual(["a"]);
  });

  it.each<[number, boolean]>([
    [14 * MIN, true],
    [-14 * MIN, true],
    [16 * MIN, false],
  ])("takes the web recording of the same title %i ms away: %s", (offset, taken) => {
    const found = recordingOfDoneJob(job("a", { status: "done", title: "Point_équipe" }), [recording("r", "point équipe", offset)]);
    expect(found?.id === "r").toBe(taken);
  });
});
