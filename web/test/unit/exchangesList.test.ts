// The exchanges list's rules: what is shown and in what order, the day
// groups and the cards' ages, lengths, badges and header figures, a failed
// import's reason and the paths dropped from the desktop.

import { describe, expect, it } from "vitest";

import type { Meeting } from "../../data";
import { droppedAudioPaths, droppedFileName, droppedFileType } from "../../meetings/droppedFiles";
import { avatarNumber, cardAge, cardBadge, cardState, dayGroups, formatLength, headerFigures, importFailureReason, pendingAge, shareRole, shownMeetings } from "../../meetings/exchangesRules";

// A local time: the page groups by the user's own calendar days.
const at = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime();
const iso = (ms: number) => new Date(ms).toISOString();
const meeting = (id: string, created: number, fields: Partial<Meeting> = {}): Meeting => ({ id, title: id, created_at: iso(created), ...fields });

describe("the shown list", () => {
  const own = [meeting("a", at(2026, 12, 10)), meeting("Budget Q3", at(2026, 12, 14))];
  const shared = [meeting("a", at(2026, 12, 10), { is_shared: true }), meeting("s", at(2026, 12, 12), { is_shared: true, title: "", name: "Point budget" })];

  it.each<[string, string, string[]]>([
    ["no search: own and shared once each, newest first", "", ["Budget Q3", "s", "a"]],
    ["blank search: everything", "   ", ["Budget Q3", "s", "a"]],
    ["any case; the name stands in for an empty title", "BUDGET", ["Budget Q3", "s"]],
    ["nothing matches", "zzz", []],
  ])("%s", (_, search, ids) => {
    const shown = shownMeetings(own, shared, search);
    expect(shown.map((m) => m.id)).toEqual(ids);
  });

  it("keeps the own copy of a meeting that is also shared", () => {
    expect(shownMeetings(own, shared, "").find((m) => m.id === "a")?.is_shared).toBeUndefined();
  });
});

describe("day groups and ages", () => {
  const now = at(2026, 12, 16, 10, 0);

  it('puts yesterday 23:59 in "Hier" and today\'s first minute in "Aujourd\'hui"', () => {
    const list = [meeting("t", at(2026, 12, 16, 0, 0)), meeting("y", at(2026, 12, 15, 23, 59)), meeting("y2", at(2026, 12, 15, 0, 0)), meeting("old", at(2026, 12, 7, 9))];
    expect(dayGroups(list, now).map((g) => [g.label, g.meetings.map((m) => m.id)])).toEqual([
      ["Aujourd'hui", ["t"]],
      ["Hier", ["y", "y2"]],
      ["lundi 7 décembre", ["old"]],
    ]);
  });

  it.each<[string, number, string]>([
    ["59 s", now - 59_000, "À l'instant"],
    ["1 min", now - 60_000, "Il y a 1 min"],
    ["59 min 59 s", now - 3_599_000, "Il y a 59 min"],
    // Yesterday 23:59 is 10 h 01 old: the card gives hours, the group "Hier".
    ["yesterday 23:59", at(2026, 12, 15, 23, 59), "Il y a 10h"],
    ["23 h 59", now - 86_399_000, "Il y a 23h"],
    ["one day", now - 86_400_000, "Hier"],
    ["six days", now - 6 * 86_400_000 - 1, "Il y a 6 jours"],
    ["seven days", now - 7 * 86_400_000, "9 déc."],
  ])("a card %s old says %s", (_, created, text) => {
    expect(cardAge(created, now)).toBe(text);
  });

  it.each<[number, string]>([
    [89_000, "Il y a 1 min"],
    [91_000, "Il y a 2 min"],
    [90 * 60_000, "Il y a 2h"],
  ])("a pending card %i ms old rounds to %s", (elapsed, text) => {
    expect(pendingAge(now - elapsed, now)).toBe(text);
  });
});

describe("card figures", () => {
  it.each<[number, string]>([
    [0, "0:00"],
    [65, "1:05"],
    [3_599, "59:59"],
    [3_600, "1h00"],
    [7_384, "2h03"],
  ])("%i s is %s", (seconds, text) => {
    expect(formatLength(seconds)).toBe(text);
  });

  it.each<[string, Partial<Meeting>, string, string | null]>([
    ["uploaded", { transcript_status: "uploaded" }, "working", null],
    ["processing", { transcript_status: "processing" }, "working", "En cours"],
    ["transcript done", { transcript_status: "completed" }, "transcript", "Transcrit"],
    ["summary running", { transcript_status: "completed", summary_status: "processing" }, "working", "En cours"],
    ["summary done", { transcript_status: "completed", summary_status: "completed" }, "summary", "Synthèse"],
    ["failed", { transcript_status: "failed" }, "failed", null],
    ["deleted", { transcript_status: "deleted" }, "document", null],
  ])("%s", (_, fields, state, badge) => {
    const m = meeting("m", 0, fields);
    expect([cardState(m), cardBadge(m)]).toEqual([state, badge]);
  });

  it.each<[Partial<Meeting>, string]>([
    [{ role: "editor" }, "editor"],
    [{ permissions: { role: "editor", include_transcript: false, can_edit: true } }, "editor"],
    [{ role: "reader", permissions: { role: "editor", include_transcript: false, can_edit: true } }, "reader"],
    [{}, "reader"],
  ])("the role of %o is %s", (fields, role) => {
    expect(shareRole(meeting("m", 0, fields))).toBe(role);
  });

  it.each<[Meeting[], string]>([
    [[], "Aucun échange"],
    [[meeting("a", 0)], "1 échange"],
    [[meeting("a", 0, { audio_duration: 1_800 })], "1 échange · 0,5h analysée"],
    [[meeting("a", 0, { audio_duration: 3_600 }), meeting("b", 0, { duration_seconds: 2_160 })], "2 échanges · 1,6h analysées"],
  ])("header of %# is %s", (own, text) => {
    expect(headerFigures(own)).toBe(text);
  });

  it("draws avatar numbers from a 32-bit rolling hash, within 0..23", () => {
    // "m-0": ((109 * 31 + 45) * 31 + 48) = 106192, and 106192 % 24 = 16.
    expect(avatarNumber("m", 0)).toBe(16);
    // A long id overflows 32 bits and still lands in range.
    const long = avatarNumber("8f14e45f-ceea-467f-a9f6-1c1e0e2d4b7a", 2);
    expect(long).toBeGreaterThanOrEqual(0);
    expect(long).toBeLessThan(24);
    let hash = 0;
    for (const c of "8f14e45f-ceea-467f-a9f6-1c1e0e2d4b7a-2") hash = (hash * 31 + c.charCodeAt(0)) | 0;
    expect(long).toBe(Math.abs(hash) % 24);
  });
});

describe("a failed import's reason", () => {
  it.each<[string, string]>([
    ['Upload failed (413): {"detail":"Fichier trop volumineux"}', "Fichier trop volumineux"],
    ['Upload failed (422): {"detail":[{"msg":"field required","loc":["file"]}]}', "field required"],
    ['Upload failed (400): {"detail":["premier","second"]}', "premier"],
    ["Upload failed (500): <html>oops</html>", "Upload failed (500): <html>oops</html>"],
    ["Upload failed (502): {broken", "Upload failed (502): {broken"],
    ["Le fichier dépasse 500 Mio", "Le fichier dépasse 500 Mio"],
  ])("%s", (message, reason) => {
    expect(importFailureReason(message)).toBe(reason);
  });
});

describe("paths dropped from the desktop", () => {
  it("keeps audio and video files in order, whatever the extension's case", () => {
    expect(droppedAudioPaths(["/h/a.WAV", "/h/notes.txt", "/h/b.mp3", "/h/c.opus", "/h/no-extension", "/h/d.flac", "/h/e.mov"])).toEqual(["/h/a.WAV", "/h/b.mp3", "/h/c.opus", "/h/d.flac"]);
    expect(droppedAudioPaths(undefined)).toEqual([]);
    expect(droppedAudioPaths([1, null, "/x.m4a"])).toEqual(["/x.m4a"]);
  });

  it.each<[string, string, string]>([
    ["/h/a.mp3", "a.mp3", "audio/mpeg"],
    ["/h/a.M4A", "a.M4A", "audio/mp4"],
    ["/h/a.mp4", "a.mp4", "audio/mp4"],
    ["/h/a.webm", "a.webm", "audio/webm"],
    ["/h/a.ogg", "a.ogg", "audio/ogg"],
    ["/h/a.opus", "a.opus", "audio/ogg"],
    ["/h/a.flac", "a.flac", "audio/flac"],
    ["/h/a.aac", "a.aac", "audio/aac"],
    ["/h/a.wav", "a.wav", "audio/wav"],
    ["/h/dir/", "fichier.audio", "audio/wav"],
  ])("%s is named %s of type %s", (path, name, type) => {
    expect([droppedFileName(path), droppedFileType(path)]).toEqual([name, type]);
  });
});
