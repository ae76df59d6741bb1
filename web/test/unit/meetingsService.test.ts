import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { normalizeMeeting, type Meeting } from "../../data/meeting";
import { createMeetingsService, earlyProgress, type MeetingsServiceParts } from "../../data/meetingsService";
import { createBackendApi } from "../../shell/backendApi";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

const BASE = "https://api.example.test";

interface Sent {
  method: string;
  url: string;
  body: unknown;
  at: number;
  headers: Record<string, string>;
}

type Route = (method: string, path: string, body: unknown) => Response | Promise<Response>;

const json = (status: number, value: unknown) => new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });

// The service on the real REST client, whose requests a route answers.
function service(route: Route, parts: Partial<MeetingsServiceParts> = {}) {
  const sent: Sent[] = [];
  const send = async (url: string, init: RequestInit) => {
    const method = init.method ?? "GET";
    const body = typeof init.body === "string" ? (JSON.parse(init.body) as unknown) : init.body;
    sent.push({ method, url, body, at: Date.now(), headers: (init.headers ?? {}) as Record<string, string> });
    return route(method, url.slice(BASE.length), body);
  };
  const hooks = { token: () => "t-1", tryRefresh: () => Promise.resolve(false), verify: () => Promise.resolve(true) };
  const api = createBackendApi(BASE, hooks, send);
  const meetings = createMeetingsService({ api, token: () => "t-1", verify: () => Promise.resolve(true), fetch: send, ...parts });
  return { meetings, sent };
}

let bridge: InstalledBridge;
beforeEach(() => {
  bridge = installMockBridge();
  bridge.desktop.answer("notify_transcription_complete", () => null);
});
afterEach(() => {
  vi.useRealTimers();
  removeMockBridge();
});

describe("normalisation", () => {
  it.each<[string, Meeting, Partial<Meeting>]>([
    ["one status gives both", { id: "1", transcription_status: "completed" }, { transcript_status: "completed", transcription_status: "completed" }],
    ["the other status too", { id: "1", transcript_status: "error" }, { transcript_status: "error", transcription_status: "error" }],
    ["a name gives the title", { id: "1", name: "Point hebdo" }, { title: "Point hebdo", name: "Point hebdo" }],
    ["a title gives the name", { id: "1", title: "Revue" }, { title: "Revue", name: "Revue" }],
    ["audio_duration sets the three lengths", { id: "1", audio_duration: 125 }, { duration_seconds: 125, duration: 125, audio_duration: 125 }],
    ["audio_duration wins", { id: "1", audio_duration: 10, duration_seconds: 20, duration: 30 }, { duration_seconds: 10, duration: 10, audio_duration: 10 }],
    ["duration_seconds before duration", { id: "1", duration_seconds: 20, duration: 30 }, { duration_seconds: 20, duration: 20, audio_duration: 20 }],
    ["duration alone", { id: "1", duration: 30 }, { duration_seconds: 30, duration: 30, audio_duration: 30 }],
    ["no length is 0", { id: "1" }, { duration_seconds: 0, duration: 0, audio_duration: 0, speakers_count: 0, participants: 0, speaker_count: 0 }],
    ["speaker_count wins", { id: "1", speaker_count: 2, speakers_count: 3, participants: 4 }, { speakers_count: 2, participants: 2, speaker_count: 2 }],
    ["speakers_count before participants", { id: "1", speakers_count: 3, participants: 4 }, { speakers_count: 3, participants: 3, speaker_count: 3 }],
    ["participants alone", { id: "1", participants: 4 }, { speakers_count: 4, participants: 4, speaker_count: 4 }],
  ])("%s", (_name, given, expected) => {
    expect(normalizeMeeting(given)).toMatchObject(expected);
  });

  it("every meeting of the list is normalised; a reply that is no list fails", async () => {
    const { meetings } = service(() => json(200, [{ id: "a", name: "A", audio_duration: 5 }]));
    await expect(meetings.getAllMeetings()).resolves.toMatchObject([{ id: "a", title: "A", duration: 5 }]);
    const broken = service(() => json(200, { items: [] }));
    await expect(broken.meetings.getAllMeetings()).rejects.toThrow("Invalid API response format");
  });

  it("an invalid session lists nothing and asks nothing", async () => {
    const { meetings, sent } = service(() => json(200, []), { verify: () => Promise.resolve(false) });
    await expect(meetings.getAllMeetings()).resolves.toEqual([]);
    expect(sent).toEqual([]);
  });
});

describe("the unavailable meeting", () => {
  const placeholder = {
    id: "m-9",
    name: "Réunion indisponible",
    title: "Réunion indisponible",
    duration: 0,
    user_id: "",
    transcript_status: "deleted",
    transcription_status: "deleted",
    error_message: "Cette réunion n'existe plus sur le serveur.",
  };

  it.each<[string, Route, Partial<MeetingsServiceParts>]>([
    ["a 404 refusal", () => json(404, { detail: "Not Found" }), {}],
    ["a text refusal naming 404", () => new Response("gone", { status: 404 }), {}],
    ["a refused read without a token", () => json(401, { detail: "Could not validate credentials" }), { token: () => null }],
  ])("%s gives the placeholder", async (_name, route, parts) => {
    vi.useFakeTimers({ now: 0 });
    const { meetings } = service(route, parts);
    const details = await meetings.getMeetingDetails("m-9");
    expect(details).toMatchObject(placeholder);
    expect(details.created_at).toBe(new Date(0).toISOString());
  });

  it("a reply without id is a failure passed on", async () => {
    const { meetings } = service(() => json(200, { title: "x" }));
    await expect(meetings.getMeetingDetails("m-9")).rejects.toThrow("Format de réponse API invalide pour les détails de réunion");
  });

  it("other failures are passed on", async () => {
    const { meetings } = service(() => json(500, { detail: "boom" }));
    await expect(meetings.getMeetingDetails("m-9")).rejects.toMatchObject({ status: 500, detail: "boom" });
  });
});

describe("a refused read", () => {
  it.each([
    ["polling", true, 2_000],
    ["not polling", false, 1_000],
  ])("is tried three more times while %s, %s ms apart, then gives null", async (_name, isPolling, gap) => {
    vi.useFakeTimers({ now: 0 });
    const { meetings, sent } = service(() => json(401, { detail: "Could not validate credentials" }));
    const read = meetings.fetchMeetingRecord("m-1", { isPolling });
    await vi.runAllTimersAsync();
    await expect(read).resolves.toBeNull();
    expect(sent.map((s) => s.at)).toEqual([0, gap, 2 * gap, 3 * gap]);
  });

  it("a later success answers the meeting", async () => {
    vi.useFakeTimers({ now: 0 });
    const replies = [json(401, { detail: "bad credentials" }), json(200, { id: "m-1", name: "Revue" })];
    const { meetings } = service(() => replies.shift() ?? json(500, {}));
    const read = meetings.fetchMeetingRecord("m-1", { isPolling: true });
    await vi.runAllTimersAsync();
    await expect(read).resolves.toMatchObject({ id: "m-1", title: "Revue" });
  });

  it("a polling read is quiet: no refresh, no session check", async () => {
    const tryRefresh = vi.fn(() => Promise.resolve(true));
    const verify = vi.fn(() => Promise.resolve(true));
    const api = createBackendApi(BASE, { token: () => "t-1", tryRefresh, verify }, () => Promise.resolve(json(403, { detail: "no" })));
    const meetings = createMeetingsService({ api, token: () => "t-1", verify: () => Promise.resolve(true) });
    await expect(meetings.fetchMeetingRecord("m-1", { isPolling: true })).rejects.toMatchObject({ status: 403, detail: "no" });
    expect(tryRefresh).not.toHaveBeenCalled();
    expect(verify).not.toHaveBeenCalled();
  });
});

describe("changes", () => {
  it("a title of 250 characters is cut to its first 200, as title and name", async () => {
    const { meetings, sent } = service((_m, _p, body) => json(200, { id: "m-1", ...(body as object) }));
    const title = "a".repeat(150) + "b".repeat(100);
    await meetings.updateMeetingTitle("m-1", title);
    expect(sent[0]).toMatchObject({ method: "PUT", url: `${BASE}/meetings/m-1` });
    expect(sent[0]?.body).toEqual({ title: title.slice(0, 200), name: title.slice(0, 200) });
  });

  it.each<[string, string, Record<string, unknown>]>([
    ["three entries by two names", "Alice: bonjour\n\nBob: salut\n\nAlice: on commence", { speakers_count: 2 }],
    ["single line breaks", "Alice: un\nBob: deux\nChloé : trois", { speakers_count: 3 }],
    ["no entry starts with a name", "bonjour à tous\n\nune note:sans espace", {}],
  ])("a transcript of %s", async (_name, text, extra) => {
    const { meetings, sent } = service(() => json(200, { id: "m-1" }));
    await meetings.updateMeetingTranscript("m-1", text);
    expect(sent[0]?.body).toEqual({ transcript_text: text, ...extra });
  });

  it("an invalid session fails before any request; an empty reply fails after it", async () => {
    const refused = service(() => json(200, { id: "m-1" }), { verify: () => Promise.resolve(false) });
    await expect(refused.meetings.updateMeetingSummary("m-1", "# R")).rejects.toThrow("Authentication token is invalid");
    expect(refused.sent).toEqual([]);
    const empty = service(() => new Response("", { status: 200 }));
    await expect(empty.meetings.updateMeetingContext("m-1", "ctx")).rejects.toThrow("Invalid API response");
  });
});

describe("summary generation", () => {
  it("without isManual true fails before any request", async () => {
    const { meetings, sent } = service(() => json(200, { id: "m-1" }));
    await expect(meetings.generateSummary("m-1", "t-7", false)).rejects.toThrow("Génération automatique désactivée - utilisez le dropdown pour choisir un template");
    await expect(meetings.generateSummary("m-1", "t-7", undefined)).rejects.toThrow("Génération automatique désactivée");
    expect(sent).toEqual([]);
  });

  it("moves to the next way when one fails, and reads the meeting after the first success", async () => {
    const { meetings, sent } = service((method, path) => {
      if (path.includes("generate-summary")) return json(404, { detail: "Not Found" });
      if (method === "POST") return json(200, { ok: true });
      return json(200, { id: "m-1", summary_status: "processing" });
    });
    await expect(meetings.generateSummary("m-1", "t 7", true)).resolves.toMatchObject({ id: "m-1", summary_status: "processing" });
    expect(sent.map((s) => `${s.method} ${s.url.slice(BASE.length)}`)).toEqual([
      "POST /meetings/m-1/generate-summary?template_id=t%207&is_manual=true",
      "POST /meetings/m-1/summary?template_id=t%207&is_manual=true",
      "GET /simple/meetings/m-1",
    ]);
  });

  it("fails with the closing message when all three ways fail", async () => {
    const { meetings, sent } = service(() => json(500, { detail: "down" }));
    await expect(meetings.generateSummary("m-1", null, true)).rejects.toThrow(
      "Erreur lors de la génération du résumé: Échec de génération du résumé après plusieurs tentatives. Vérifiez la connexion au serveur et réessayez.",
    );
    expect(sent.map((s) => s.url.slice(BASE.length))).toEqual(["/meetings/m-1/generate-summary?is_manual=true", "/meetings/m-1/summary?is_manual=true", "/meetings/m-1/summary"]);
  });
});

describe("the upload", () => {
  const file = new File([new Uint8Array([1, 2, 3])], "Réunion.WEBM", { type: "audio/webm" });

  it("503 three times, then 200: four attempts after waits of 2, 4 and 8 s", async () => {
    vi.useFakeTimers({ now: 0 });
    const replies = [503, 503, 503].map((status) => new Response("busy", { status }));
    const { meetings, sent } = service(() => replies.shift() ?? json(200, { id: "m-5", transcript_status: "uploaded" }));
    const upload = meetings.uploadMeetingFile(file, "Import", { recordingSessionId: "s-1" });
    await vi.runAllTimersAsync();
    await expect(upload).resolves.toMatchObject({ id: "m-5", transcript_status: "processing", transcription_status: "processing" });
    expect(sent.map((s) => s.at)).toEqual([0, 2_000, 6_000, 14_000]);
    expect(sent[0]).toMatchObject({ method: "POST", url: `${BASE}/api/simple/meetings/upload`, headers: { Authorization: "Bearer t-1" } });
    const form = sent[0]?.body as FormData;
    expect((form.get("file") as File).name).toBe("recording.webm");
    expect([form.get("title"), form.get("recording_session_id")]).toEqual(["Import", "s-1"]);
  });

  it.each<[string, () => Response | Promise<Response>, number, string]>([
    ["413", () => new Response("too big", { status: 413 }), 1, "Upload failed (413): too big"],
    ["401", () => new Response("who?", { status: 401 }), 1, "Upload failed (401): who?"],
    ["429", () => new Response("slow down", { status: 429 }), 4, "Upload failed (429): slow down"],
    ["500", () => new Response("oops", { status: 500 }), 4, "Upload failed (500): oops"],
    ["a network failure", () => Promise.reject(new TypeError("Failed to fetch")), 4, "Failed to fetch"],
    ["a reply that is not JSON", () => new Response("<html>", { status: 200 }), 4, "Invalid JSON response"],
    ["a reply without id", () => json(200, { ok: true }), 4, "Server did not return a valid meeting ID"],
  ])("%s: attempts and last message", async (_name, reply, attempts, message) => {
    vi.useFakeTimers({ now: 0 });
    const { meetings, sent } = service(reply);
    const upload = meetings.uploadMeetingFile(file, "Import");
    const outcome = expect(upload).rejects.toThrow(message);
    await vi.runAllTimersAsync();
    await outcome;
    expect(sent).toHaveLength(attempts);
  });

  it("an aborted upload is not tried again", async () => {
    const controller = new AbortController();
    const { meetings, sent } = service(() => {
      controller.abort();
      return Promise.reject(new DOMException("stopped", "AbortError"));
    });
    await expect(meetings.uploadMeetingFile(file, "Import", { signal: controller.signal })).rejects.toThrow("Aborted");
    expect(sent).toHaveLength(1);
  });

  it("an unknown extension is sent as recording.wav; a meeting already done stays as it is", async () => {
    const { meetings, sent } = service(() => json(200, { id: "m-6", transcript_status: "completed" }));
    const done = await meetings.uploadMeetingFile(new File(["x"], "notes.txt"), "Import");
    expect(((sent[0]?.body as FormData).get("file") as File).name).toBe("recording.wav");
    expect(done.transcript_status).toBe("completed");
  });
});

// A request of the web view, its events fired by the test.
class FakeXhr {
  static last: FakeXhr | undefined;
  opened: [string, string] | undefined;
  headers: Record<string, string> = {};
  body: unknown;
  status = 0;
  responseText = "";
  upload: { onprogress: ((event: { lengthComputable: boolean; loaded: number; total: number }) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  constructor() {
    FakeXhr.last = this;
  }
  open(method: string, url: string) {
    this.opened = [method, url];
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: unknown) {
    this.body = body;
  }
  abort() {
    this.onabort?.();
  }
  progress(loaded: number, total: number) {
    this.upload.onprogress?.({ lengthComputable: true, loaded, total });
  }
  answer(status: number, text: string) {
    this.status = status;
    this.responseText = text;
    this.onload?.();
  }
}

describe("the upload with progress", () => {
  const file = new File([new Uint8Array(10)], "call.m4a");
  const xhrService = () => service(() => json(500, {}), { newXhr: () => new FakeXhr() as unknown as XMLHttpRequest });

  it("rises from 2 to 5 within 500 ms, then follows the real progress, then 100", async () => {
    vi.useFakeTimers({ now: 0 });
    const { meetings } = xhrService();
    const reports: number[] = [];
    const upload = meetings.uploadMeetingFile(file, "Import", { onProgress: (p) => reports.push(p) });
    await vi.advanceTimersByTimeAsync(600);
    const request = FakeXhr.last;
    expect(request?.opened).toEqual(["POST", `${BASE}/api/simple/meetings/upload`]);
    expect(request?.headers).toEqual({ Authorization: "Bearer t-1" });
    expect(((request?.body as FormData).get("file") as File).name).toBe("recording.m4a");
    expect(reports).toEqual([2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5]);
    request?.progress(1, 100);
    request?.progress(42, 100);
    await vi.advanceTimersByTimeAsync(500);
    request?.progress(100, 100);
    request?.answer(200, JSON.stringify({ id: "m-8" }));
    await expect(upload).resolves.toMatchObject({ id: "m-8", transcript_status: "processing" });
    expect(reports.slice(12)).toEqual([5, 42, 100, 100]);
  });

  it.each([
    [0, 2],
    [250, 4],
    [500, 5],
    [5_000, 5],
  ])("the early rise at %i ms reports %i", (elapsed, percent) => {
    expect(earlyProgress(elapsed)).toBe(percent);
  });

  it("a network error is tried again; the caller's abort ends it", async () => {
    vi.useFakeTimers({ now: 0 });
    const { meetings } = xhrService();
    const controller = new AbortController();
    const upload = meetings.uploadMeetingFile(file, "Import", { onProgress: () => undefined, signal: controller.signal });
    const outcome = expect(upload).rejects.toThrow("Aborted");
    const first = FakeXhr.last;
    first?.onerror?.();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(FakeXhr.last).not.toBe(first);
    controller.abort();
    await outcome;
  });
});

describe("the transcription-complete registry", () => {
  it("twice for one meeting: listeners twice, one native notification", () => {
    const { meetings } = service(() => json(500, {}));
    const heard: string[] = [];
    meetings.onTranscriptionComplete(() => {
      throw new Error("a listener that fails");
    });
    const stop = meetings.onTranscriptionComplete((m) => heard.push(m.id));
    meetings.notifyTranscriptionComplete({ id: "m-1", name: "Revue" });
    meetings.notifyTranscriptionComplete({ id: "m-1", name: "Revue" });
    meetings.notifyTranscriptionComplete({ id: "m-2" });
    stop();
    meetings.notifyTranscriptionComplete({ id: "m-3" });
    expect(heard).toEqual(["m-1", "m-1", "m-2"]);
    expect(bridge.desktop.callsOf("notify_transcription_complete").map((c) => c.args)).toEqual([{ title: "Revue" }, { title: "Réunion" }, { title: "Réunion" }]);
  });

  it("outside the desktop nothing is invoked", () => {
    const { meetings } = service(() => json(500, {}));
    removeMockBridge();
    expect(() => meetings.notifyTranscriptionComplete({ id: "m-1" })).not.toThrow();
  });

  it("claimOnce grants a key once; an empty key always", () => {
    const { meetings } = service(() => json(500, {}));
    expect([meetings.claimOnce("transcript-toast-1"), meetings.claimOnce("transcript-toast-1")]).toEqual([true, false]);
    expect([meetings.claimOnce(""), meetings.claimOnce("")]).toEqual([true, true]);
  });
});

describe("the transcription watcher", () => {
  // A meeting whose successive reads answer these statuses.
  function watched(statuses: (string | null)[], parts: Partial<MeetingsServiceParts> = {}) {
    const { meetings, sent } = service((method) => {
      if (method === "POST") return json(200, {});
      const status = statuses.length > 1 ? statuses.shift() : statuses[0];
      if (status === null) return json(404, { detail: "Not Found" });
      if (status === "fail") return json(500, { detail: "down" });
      return json(200, { id: "m-1", name: "Revue", transcript_status: status, audio_duration: 60, speaker_count: 2 });
    }, parts);
    const seen: [string, number][] = [];
    const stop = meetings.watchTranscriptionStatus("m-1", (status) => seen.push([status, Date.now()]));
    return { meetings, sent, seen, stop };
  }

  it("follows processing to completed and announces it once", async () => {
    vi.useFakeTimers({ now: 0 });
    const { seen } = watched(["pending", "processing", "completed"]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(seen).toEqual([
      ["pending", 500],
      ["processing", 5_500],
      ["completed", 7_500],
    ]);
    expect(bridge.desktop.callsOf("notify_transcription_complete").map((c) => c.args)).toEqual([{ title: "Revue" }]);
  });

  it.each([
    ["not eligible: nothing announced", false, 0],
    ["eligible: announced", true, 1],
  ])("completed at the first check, %s", async (_name, eligible, notices) => {
    vi.useFakeTimers({ now: 0 });
    const marked: string[] = [];
    const autoSynthesis = { maybeMark: (m: Meeting) => marked.push(m.id), isEligible: () => eligible };
    const { seen } = watched(["completed"], { autoSynthesis });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(seen).toEqual([["completed", 500]]);
    expect(marked).toEqual(["m-1"]);
    expect(bridge.desktop.callsOf("notify_transcription_complete")).toHaveLength(notices);
  });

  it("a meeting gone ends the watcher; failures keep it checking", async () => {
    vi.useFakeTimers({ now: 0 });
    const gone = watched([null]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(gone.sent).toHaveLength(1);
    expect(gone.seen).toEqual([]);

    const start = Date.now();
    const failing = watched(["fail", "fail", "fail", "fail", "fail", "processing", "completed"]);
    await vi.advanceTimersByTimeAsync(60_000);
    // 500, then 3 s apart three times, then 4.5 s and 6.75 s apart.
    expect(failing.sent.map((s) => s.at - start).slice(0, 6)).toEqual([500, 3_500, 6_500, 9_500, 14_000, 20_750]);
    expect(failing.seen.map(([status]) => status)).toEqual(["processing", "completed"]);
  });

  it("stopped, it checks no more", async () => {
    vi.useFakeTimers({ now: 0 });
    const { sent, stop } = watched(["processing"]);
    await vi.advanceTimersByTimeAsync(600);
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sent).toHaveLength(1);
  });

  it("gives up after 30 minutes without a word", async () => {
    vi.useFakeTimers({ now: 0 });
    const { seen } = watched(["processing"]);
    await vi.advanceTimersByTimeAsync(31 * 60_000);
    const last = seen.at(-1)?.[1] ?? 0;
    expect(last).toBeLessThan(30 * 60_000);
    expect(bridge.desktop.callsOf("log_write").map((c) => c.args.message)).toContain("[watchTranscriptionStatus] Timeout absolu atteint (30min) pour meeting m-1 — arrêt du polling");
  });
});

describe("the summary watcher", () => {
  it("checks at once, every 5 s while it runs, 10 s after a failure, and ends on completed", async () => {
    vi.useFakeTimers({ now: 0 });
    const answers: (string | undefined)[] = [undefined, "processing", "fail", "completed"];
    const { meetings, sent } = service(() => {
      const status = answers.shift();
      if (status === "fail") return json(500, { detail: "down" });
      return json(200, { id: "m-1", summary_status: status });
    });
    const seen: [string, number][] = [];
    meetings.watchSummaryStatus("m-1", (status) => seen.push([status, Date.now()]));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(seen).toEqual([
      ["processing", 0],
      ["processing", 5_000],
      ["completed", 20_000],
    ]);
    expect(sent.map((s) => s.at)).toEqual([0, 5_000, 10_000, 20_000]);
  });
});
