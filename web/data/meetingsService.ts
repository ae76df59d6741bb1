// The page's client of the backend's meetings: reading, changing, the
// upload of an audio file, the watchers that follow a transcription or a
// summary, and the registry that tells the page, once per meeting, that a
// transcription finished.
//
// It keeps no lists (the data store does); only the registry's listeners
// and claimed keys live as long as the page.

import { hasDesktopBridge, invoke } from "../platform/bridge";
import type { BackendApi } from "../shell/backendApi";
import { backendApi, verifyTokenValidity } from "../shell/backend";
import { pageLogger } from "../shell/pageLogger";
import { getSessionToken } from "../shell/session";
import { isMeetingEligibleForAutoSynthesis, maybeMarkMeetingForAutoSynthesis } from "./autoSynthesis";
import { normalizeMeeting, type Meeting, type Utterance } from "./meeting";
import { meetingsTexts as texts } from "./meetingsTexts";

export const TITLE_LIMIT = 200;
export const UPLOAD_PATH = "/api/simple/meetings/upload";
export const UPLOAD_ATTEMPTS = 4;
export const UPLOAD_EXTENSIONS = ["wav", "webm", "mp3", "m4a", "mp4", "ogg", "opus", "aac"] as const;
export const PROGRESS_TICK_MS = 50;
export const TRANSCRIPTION_WATCH_LIMIT_MS = 30 * 60_000;
export const SUMMARY_WATCH_LIMIT_MS = 15 * 60_000;

const TERMINAL_STATUSES = new Set(["completed", "error", "failed", "deleted"]);

export interface ReadOptions {
  signal?: AbortSignal;
  isPolling?: boolean;
}

export interface MeetingTranscript {
  meeting_id: string;
  transcript_text: string;
  transcript_status: string;
  utterances: Utterance[];
  audio_duration: number | undefined;
  participants: number | undefined;
  duration_seconds: number | undefined;
  speakers_count: number;
}

export interface UploadOptions {
  onProgress?: (percent: number) => void;
  signal?: AbortSignal;
  recordingSessionId?: string;
}

export interface DetectedSpeakers {
  success: boolean;
  detected: unknown[];
}

export type StatusListener = (status: string, meeting: Meeting) => void;
export type StopWatching = () => void;

// A running watcher as its check sees it: stopped for good once set, and
// the next check asked for after a delay.
interface Watch {
  stopped: boolean;
  schedule(ms: number): void;
}

// What the service is made of: the REST client and the session, and the
// two ways an upload reaches the backend.
export interface MeetingsServiceParts {
  api: BackendApi;
  token: () => string | null;
  verify: () => Promise<boolean>;
  // The page's ordinary fetch (in the desktop, the program's HTTP plug-in).
  fetch?: (input: string, init: RequestInit) => Promise<Response>;
  // A request of the web view itself, whose upload progress can be watched.
  newXhr?: () => XMLHttpRequest;
  autoSynthesis?: {
    maybeMark: (meeting: Meeting) => unknown;
    isEligible: (meetingId: string) => boolean;
  };
  now?: () => number;
}

type JsonRecord = Record<string, unknown>;

const isRecord = (value: unknown): value is JsonRecord => typeof value === "object" && value !== null && !Array.isArray(value);

// The text of a failure: an Error's message, a text, or a refusal's
// message and detail.
function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (!isRecord(error)) return "";
  return [error.message, error.detail].filter((part): part is string => typeof part === "string").join(" ");
}

function isAuthorisationFailure(error: unknown): boolean {
  if (failureText(error).includes("401")) return true;
  if (!isRecord(error) && !(error instanceof Error)) return false;
  const { status, detail } = error as { status?: unknown; detail?: unknown };
  if (status === 401) return true;
  return typeof detail === "string" && detail.toLowerCase().includes("credential");
}

function isGone(error: unknown): boolean {
  const text = failureText(error);
  return text.includes("404") || text.toLowerCase().includes("not found");
}

// A reply with nothing in it.
const isEmptyReply = (reply: unknown): boolean => reply === undefined || reply === null || reply === "";

function abortError(): Error {
  const error = new Error(texts.uploadAborted);
  error.name = "AbortError";
  return error;
}

const isAbort = (error: unknown): boolean => error instanceof Error && error.name === "AbortError";

const wait = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

const meetingPath = (id: string): string => `/simple/meetings/${encodeURIComponent(id)}`;
const editPath = (id: string): string => `/meetings/${encodeURIComponent(id)}`;

const firstPositive = (...values: (number | undefined)[]): number => values.find((v) => typeof v === "number" && v > 0) ?? 0;

// The number of distinct speaker names of a transcript: one per line that
// starts with a name, a colon and white space.
export function countTranscriptSpeakers(text: string): number {
  const names = new Set<string>();
  for (const piece of text.split(/\r?\n\r?\n|\r?\n/)) {
    if (!piece.trim()) continue;
    const named = /^([^:]+):\s/.exec(piece);
    const name = named?.[1]?.trim();
    if (name) names.add(name);
  }
  return names.size;
}

// The file's name in the form: its extension when the backend knows it.
export function uploadFileName(file: Blob): string {
  const name = file instanceof File ? file.name : "";
  const dot = name.lastIndexOf(".");
  const extension = dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
  return `recording.${(UPLOAD_EXTENSIONS as readonly string[]).includes(extension) ? extension : "wav"}`;
}

// The rise shown until the first real progress event: 2 to 5 within half a second.
export const earlyProgress = (elapsedMs: number): number => Math.round(Math.min(5, 2 + (3 * elapsedMs) / 500));

// A failed upload attempt that a new attempt may pass: not an abort, not
// a refusal other than 429 or 5xx.
function uploadRetryable(error: unknown): boolean {
  if (isAbort(error)) return false;
  const refused = /Upload failed \((\d+)\)/.exec(failureText(error));
  if (!refused) return true;
  const status = Number(refused[1]);
  return status === 429 || (status >= 500 && status <= 599);
}

export const uploadWaitMs = (failedAttempt: number): number => Math.min(2_000 * 2 ** (failedAttempt - 1), 8_000);

interface RawReply {
  status: number;
  text: string;
}

export function createMeetingsService(parts: MeetingsServiceParts) {
  const { api } = parts;
  const now = parts.now ?? Date.now;
  const autoSynthesis = parts.autoSynthesis ?? {
    maybeMark: maybeMarkMeetingForAutoSynthesis,
    isEligible: isMeetingEligibleForAutoSynthesis,
  };
  const send = parts.fetch ?? ((input: string, init: RequestInit) => fetch(input, init));
  const newXhr = parts.newXhr ?? (() => new XMLHttpRequest());

  // ---- reading

  async function getAllMeetings(): Promise<Meeting[]> {
    if (!(await parts.verify())) return [];
    const reply = await api.get("/simple/meetings/");
    if (!Array.isArray(reply)) throw new Error(texts.invalidListReply);
    return reply.map((meeting) => normalizeMeeting(meeting as Meeting));
  }

  async function fetchMeetingRecord(id: string, options: ReadOptions = {}, attempt = 0): Promise<Meeting | null> {
    const polling = options.isPolling === true;
    try {
      const reply = await api.get(meetingPath(id), true, { signal: options.signal, ignoreError: polling });
      if (!isRecord(reply) || reply.id === undefined || reply.id === null) throw new Error(texts.invalidDetailsReply);
      return normalizeMeeting(reply as Meeting);
    } catch (error) {
      if (isAuthorisationFailure(error)) {
        if (!parts.token() || attempt >= 3) return null;
        await wait(polling ? 2_000 : 1_000);
        return fetchMeetingRecord(id, options, attempt + 1);
      }
      if (isGone(error) || options.signal?.aborted) return null;
      throw error;
    }
  }

  const unavailableMeeting = (id: string): Meeting => ({
    id,
    name: texts.unavailableTitle,
    title: texts.unavailableTitle,
    created_at: new Date(now()).toISOString(),
    duration: 0,
    user_id: "",
    transcript_status: "deleted",
    transcription_status: "deleted",
    error_message: texts.unavailableMessage,
  });

  async function getMeetingDetails(id: string, options: { isPolling?: boolean } = {}): Promise<Meeting> {
    let meeting: Meeting | null;
    try {
      meeting = await fetchMeetingRecord(id, { isPolling: options.isPolling === true });
    } catch (error) {
      if (failureText(error).includes("404")) return unavailableMeeting(id);
      throw error;
    }
    if (!meeting) return unavailableMeeting(id);
    return {
      ...meeting,
      duration: firstPositive(meeting.duration_seconds, meeting.audio_duration, meeting.duration),
      participants: firstPositive(meeting.speakers_count, meeting.participants),
    };
  }

  const transcriptOf = (id: string, meeting: Meeting): MeetingTranscript => ({
    meeting_id: id,
    transcript_text: typeof meeting.transcript_text === "string" ? meeting.transcript_text : "",
    transcript_status: meeting.transcript_status ?? meeting.transcription_status ?? "completed",
    utterances: Array.isArray(meeting.utterances) ? meeting.utterances : [],
    audio_duration: meeting.audio_duration,
    participants: meeting.participants,
    duration_seconds: meeting.duration_seconds,
    speakers_count: meeting.speakers_count ?? 0,
  });

  async function getMeetingTranscript(id: string, options: { isPolling?: boolean } = {}): Promise<MeetingTranscript> {
    const polling = options.isPolling === true;
    try {
      const reply = await api.get(meetingPath(id), true, { ignoreError: polling });
      return transcriptOf(id, normalizeMeeting((isRecord(reply) ? reply : { id }) as Meeting));
    } catch (first) {
      let meeting: Meeting | null = null;
      try {
        meeting = await fetchMeetingRecord(id, { isPolling: polling });
      } catch {
        // The first failure is the one reported.
      }
      if (meeting) return transcriptOf(id, meeting);
      throw first;
    }
  }

  async function refreshMeetingMetadata(id: string): Promise<Meeting | null> {
    try {
      const reply = await api.post(`${meetingPath(id)}/update-metadata`);
      return isRecord(reply) && Object.keys(reply).length > 0 ? normalizeMeeting(reply as Meeting) : null;
    } catch {
      return null;
    }
  }

  async function getMeetingWithMetadata(id: string): Promise<Meeting | null> {
    try {
      const meeting = await fetchMeetingRecord(id);
      if (!meeting) return null;
      const length = meeting.duration_seconds ?? 0;
      const speakers = meeting.speakers_count ?? 0;
      if (length > 0 && speakers > 0) return meeting;
      if (meeting.transcript_status !== "completed") return meeting;
      const refreshed = await refreshMeetingMetadata(id);
      if (refreshed) return refreshed;
      return normalizeMeeting(await getMeetingDetails(id));
    } catch {
      return null;
    }
  }

  // ---- changing

  async function changeMeeting(id: string, body: JsonRecord, checked: boolean): Promise<Meeting> {
    if (checked && !(await parts.verify())) throw new Error(texts.invalidToken);
    const reply = await api.put(editPath(id), body);
    if (isEmptyReply(reply) || !isRecord(reply)) throw new Error(texts.invalidReply);
    return normalizeMeeting(reply as Meeting);
  }

  function updateMeetingTitle(id: string, title: string): Promise<Meeting> {
    const cut = Array.from(title).slice(0, TITLE_LIMIT).join("");
    return changeMeeting(id, { title: cut, name: cut }, true);
  }

  function updateMeetingTranscript(id: string, text: string): Promise<Meeting> {
    const speakers = countTranscriptSpeakers(text);
    return changeMeeting(id, speakers > 0 ? { transcript_text: text, speakers_count: speakers } : { transcript_text: text }, true);
  }

  const updateMeetingSummary = (id: string, text: string): Promise<Meeting> => changeMeeting(id, { summary_text: text }, true);
  const updateMeetingContext = (id: string, context: string): Promise<Meeting> => changeMeeting(id, { context }, false);

  // ---- other operations

  const deleteMeeting = (id: string): Promise<unknown> => api.delete(meetingPath(id));

  async function retryTranscription(id: string): Promise<Meeting> {
    const reply = await api.post(`${meetingPath(id)}/retry-transcription`);
    if (!isRecord(reply)) throw new Error(texts.invalidReply);
    return normalizeMeeting(reply as Meeting);
  }

  async function autoDetectSpeakers(id: string): Promise<DetectedSpeakers> {
    const reply = await api.post(`${meetingPath(id)}/auto-detect-speakers`);
    const answer = isRecord(reply) ? reply : {};
    return { success: answer.success === true, detected: Array.isArray(answer.detected) ? answer.detected : [] };
  }

  const sendSummaryFeedback = (id: string, rating: number, comment?: string): Promise<unknown> => api.post(`${meetingPath(id)}/summary-feedback`, comment ? { rating, comment } : { rating });

  async function generateSummary(id: string, templateId?: string | null, isManual?: boolean): Promise<Meeting> {
    if (isManual !== true) throw new Error(texts.automaticSummaryDisabled);
    if (!parts.token()) throw new Error(texts.missingToken);
    const query = templateId ? `?template_id=${encodeURIComponent(templateId)}&is_manual=true` : "?is_manual=true";
    const steps = [() => api.post(`${editPath(id)}/generate-summary${query}`), () => api.post(`${editPath(id)}/summary${query}`), () => api.get(`${editPath(id)}/summary`)];
    for (const step of steps) {
      try {
        await step();
        return await getMeetingDetails(id);
      } catch (error) {
        pageLogger.warn("[generateSummary] tentative échouée", error);
      }
    }
    throw new Error(texts.summaryFailed(texts.summaryAttemptsExhausted));
  }

  // ---- the upload

  function uploadForm(file: Blob, title: string, sessionId: string | undefined): FormData {
    const form = new FormData();
    form.append("file", file, uploadFileName(file));
    form.append("title", title);
    if (sessionId) form.append("recording_session_id", sessionId);
    return form;
  }

  // The web view's own request, its upload progress reported.
  function sendWatched(url: string, form: FormData, token: string | null, options: UploadOptions): Promise<RawReply> {
    const report = options.onProgress ?? (() => undefined);
    return new Promise((resolve, reject) => {
      const request = newXhr();
      const started = now();
      let ticker: ReturnType<typeof setInterval> | undefined = setInterval(() => report(earlyProgress(now() - started)), PROGRESS_TICK_MS);
      const stopTicker = () => {
        clearInterval(ticker);
        ticker = undefined;
      };
      const onAbort = () => request.abort();
      const finish = () => {
        stopTicker();
        options.signal?.removeEventListener("abort", onAbort);
      };
      request.open("POST", url);
      if (token) request.setRequestHeader("Authorization", `Bearer ${token}`);
      request.upload.onprogress = (event) => {
        stopTicker();
        if (event.lengthComputable && event.total > 0) report(Math.max(5, Math.round((100 * event.loaded) / event.total)));
      };
      request.onload = () => {
        finish();
        resolve({ status: request.status, text: request.responseText });
      };
      request.onerror = () => {
        finish();
        reject(new Error(texts.uploadNetworkError));
      };
      request.onabort = () => {
        finish();
        reject(abortError());
      };
      options.signal?.addEventListener("abort", onAbort);
      request.send(form);
    });
  }

  async function sendPlain(url: string, form: FormData, token: string | null, signal: AbortSignal | undefined): Promise<RawReply> {
    const init: RequestInit = { method: "POST", body: form, headers: token ? { Authorization: `Bearer ${token}` } : {} };
    if (signal) init.signal = signal;
    let reply: Response;
    try {
      reply = await send(url, init);
    } catch (error) {
      if (signal?.aborted || (error instanceof Error && error.name === "AbortError")) throw abortError();
      throw error;
    }
    return { status: reply.status, text: await reply.text() };
  }

  async function uploadOnce(file: Blob, title: string, options: UploadOptions): Promise<Meeting> {
    if (options.signal?.aborted) throw abortError();
    const url = api.baseUrl + UPLOAD_PATH;
    const form = uploadForm(file, title, options.recordingSessionId);
    const token = parts.token();
    const reply = options.onProgress ? await sendWatched(url, form, token, options) : await sendPlain(url, form, token, options.signal);
    if (reply.status < 200 || reply.status > 299) throw new Error(texts.uploadFailed(reply.status, reply.text));
    let value: unknown;
    try {
      value = JSON.parse(reply.text) as unknown;
    } catch {
      throw new Error(texts.uploadInvalidJson);
    }
    if (!isRecord(value) || value.id === undefined || value.id === null || value.id === "") throw new Error(texts.uploadNoMeetingId);
    options.onProgress?.(100);
    return value as Meeting;
  }

  async function uploadMeetingFile(file: Blob, title: string, options: UploadOptions = {}): Promise<Meeting> {
    let lastFailure: unknown;
    for (let attempt = 1; attempt <= UPLOAD_ATTEMPTS; attempt++) {
      try {
        return markUploadProcessing(await uploadOnce(file, title, options));
      } catch (error) {
        lastFailure = error;
        if (!uploadRetryable(error) || attempt === UPLOAD_ATTEMPTS) break;
        pageLogger.warn(`[upload] tentative ${attempt} échouée, nouvel essai`, error);
        await wait(uploadWaitMs(attempt));
      }
    }
    throw lastFailure;
  }

  const createPendingUploadMeeting = (id: string, title: string): Meeting => ({
    id,
    title,
    name: title,
    user_id: "",
    created_at: new Date(now()).toISOString(),
    transcript_status: "processing",
    transcription_status: "processing",
  });

  function markUploadProcessing(meeting: Meeting): Meeting {
    if (TERMINAL_STATUSES.has(meeting.transcript_status ?? "")) return meeting;
    return { ...meeting, transcript_status: "processing", transcription_status: "processing" };
  }

  // ---- the transcription-complete registry

  const claimed = new Set<string>();
  const listeners = new Set<(meeting: Meeting) => void>();

  function claimOnce(key: string): boolean {
    if (!key) return true;
    if (claimed.has(key)) return false;
    claimed.add(key);
    return true;
  }

  function onTranscriptionComplete(listener: (meeting: Meeting) => void): () => void {
    const entry = (meeting: Meeting) => listener(meeting);
    listeners.add(entry);
    return () => listeners.delete(entry);
  }

  function notifyTranscriptionComplete(meeting: Meeting): void {
    for (const listener of [...listeners]) {
      try {
        listener(meeting);
      } catch {
        // One listener's failure does not keep the others from hearing it.
      }
    }
    if (!claimOnce(`transcript-sysnotif-${meeting.id}`) || !hasDesktopBridge()) return;
    const title = meeting.title || meeting.name || texts.defaultNotificationTitle;
    invoke("notify_transcription_complete", { title }).catch(() => undefined);
  }

  // ---- the watchers

  // A check run after firstDelayMs (at once without it) and again whenever
  // it schedules itself, until it stops, its watcher is stopped, or limitMs
  // have passed since the start (a warning then).
  function repeatedCheck(limitMs: number, timeoutWarning: string, check: (watch: Watch) => Promise<void>, firstDelayMs?: number): StopWatching {
    const started = now();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const watch: Watch = {
      stopped: false,
      schedule(ms) {
        if (!watch.stopped) timer = setTimeout(() => void run(), ms);
      },
    };
    async function run(): Promise<void> {
      if (watch.stopped) return;
      if (now() - started >= limitMs) {
        pageLogger.warn(timeoutWarning);
        watch.stopped = true;
        return;
      }
      await check(watch);
    }
    if (firstDelayMs === undefined) void run();
    else watch.schedule(firstDelayMs);
    return () => {
      watch.stopped = true;
      clearTimeout(timer);
    };
  }

  function watchTranscriptionStatus(id: string, onStatus: StatusListener): StopWatching {
    let delay = 3_000;
    let failures = 0;
    let previous: string | null = null;
    let first = true;

    async function announce(watch: Watch, meeting: Meeting): Promise<void> {
      let announced = meeting;
      if (!((meeting.duration_seconds ?? 0) > 0) || !((meeting.speakers_count ?? 0) > 0)) {
        announced = (await getMeetingWithMetadata(id)) ?? meeting;
      }
      if (!watch.stopped) notifyTranscriptionComplete(announced);
    }

    async function check(watch: Watch): Promise<void> {
      const isFirst = first;
      first = false;
      let meeting: Meeting | null;
      try {
        meeting = await fetchMeetingRecord(id, { isPolling: true });
      } catch {
        failures += 1;
        if (failures >= 4) delay = Math.min(delay * 1.5, 15_000);
        watch.schedule(delay);
        return;
      }
      if (watch.stopped) return;
      if (!meeting) {
        watch.stopped = true;
        return;
      }
      if (isFirst) {
        try {
          await autoSynthesis.maybeMark(meeting);
        } catch {
          // The rules' failure does not stop the watcher.
        }
      }
      const status = meeting.transcript_status ?? "unknown";
      onStatus(status, meeting);
      if (TERMINAL_STATUSES.has(status)) {
        const sawItRun = previous === "pending" || previous === "processing";
        if (status === "completed" && (sawItRun || (isFirst && autoSynthesis.isEligible(id)))) await announce(watch, meeting);
        watch.stopped = true;
        return;
      }
      previous = status;
      delay = status === "processing" ? 2_000 : 5_000;
      failures = 0;
      watch.schedule(delay);
    }

    return repeatedCheck(TRANSCRIPTION_WATCH_LIMIT_MS, texts.transcriptionTimeout(id), check, 500);
  }

  function watchSummaryStatus(id: string, onStatus: StatusListener): StopWatching {
    return repeatedCheck(SUMMARY_WATCH_LIMIT_MS, texts.summaryTimeout(id), async (watch) => {
      let meeting: Meeting;
      try {
        meeting = await getMeetingDetails(id);
      } catch {
        watch.schedule(10_000);
        return;
      }
      if (watch.stopped) return;
      const status = meeting.summary_status;
      if (status === "completed" || status === "error") {
        watch.stopped = true;
        onStatus(status, meeting);
        return;
      }
      onStatus(status ?? "processing", meeting);
      watch.schedule(5_000);
    });
  }

  return {
    getAllMeetings,
    fetchMeetingRecord,
    getMeetingDetails,
    getMeetingTranscript,
    getMeetingWithMetadata,
    updateMeetingTitle,
    updateMeetingTranscript,
    updateMeetingSummary,
    updateMeetingContext,
    deleteMeeting,
    retryTranscription,
    refreshMeetingMetadata,
    autoDetectSpeakers,
    sendSummaryFeedback,
    generateSummary,
    uploadMeetingFile,
    createPendingUploadMeeting,
    markUploadProcessing,
    watchTranscriptionStatus,
    watchSummaryStatus,
    onTranscriptionComplete,
    notifyTranscriptionComplete,
    claimOnce,
  };
}

export type MeetingsService = ReturnType<typeof createMeetingsService>;

// The page's own service, on the page's backend client and session.
export const meetingService: MeetingsService = createMeetingsService({
  api: backendApi,
  token: getSessionToken,
  verify: verifyTokenValidity,
});

// The store reads the meetings list through this name.
export const { getAllMeetings } = meetingService;
