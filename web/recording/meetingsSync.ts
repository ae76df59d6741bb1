// Follows the meetings a recording produces until they are transcribed:
// after each "queue-updated" and each saved recording the meetings are read
// again, every 3 s while jobs wait for upload or for 30 minutes after a
// save. Each refresh hands the optimistic meetings' marks to the real ones,
// announces the transcriptions that completed (and runs the automatic
// summary), watches the ones of this session still being transcribed and
// resolves the pending recordings.
//
// The job listing and the refresh each keep one run at a time: a poll tick
// during a refresh is skipped, an event during one asks for one more run
// after it (a listing that waits on the queue's lock would otherwise pile
// listings up and apply them out of order).

import { autoSynthesisEligibility, isOptimisticMeetingId, meetingService, realMeetingMatchesOptimistic, useDataStore, type AutoSynthesisEligibility, type Meeting, type StopWatching } from "../data";
import { pageLogger } from "../shell/pageLogger";
import { runAutoSynthesis } from "./autoSynthesisRunner";
import { resolvePendingRecordings } from "./pendingRecordings";
import { isDesktopShell, listOfflineJobs, onQueueUpdated, type QueueJob, type Unsubscribe } from "./recordingBridge";

export const MEETINGS_POLL_MS = 3_000;
export const SAVE_BOOST_MS = 30 * 60_000;
import { RECORDING_SAVED } from "./windowEvents";

export { RECORDING_SAVED };

const FINISHED_WATCH = new Set(["completed", "error", "failed"]);

export interface MeetingsSyncParts {
  // The meetings read again from the backend; rejects when the read failed.
  fetchMeetings: () => Promise<Meeting[]>;
  heldMeetings: () => Meeting[];
  removeMeeting: (id: string) => void;
  updateMeeting: (id: string, patch: Partial<Meeting>) => void;
  listJobs: () => Promise<QueueJob[]>;
  onQueueUpdated: (consumer: () => void) => Promise<Unsubscribe>;
  eligibility: Pick<AutoSynthesisEligibility, "maybeMarkMeetingFromRecordingSession" | "isMeetingEligibleForAutoSynthesis" | "transferAutoSynthesisEligibility" | "isInRecentSessionWindow">;
  notifyTranscriptionComplete: (meeting: Meeting) => void;
  runAutoSynthesis: (meeting: Meeting) => unknown;
  watchTranscriptionStatus: (id: string, onStatus: (status: string, meeting: Meeting) => void) => StopWatching;
  resolvePendingRecordings: (meetings: readonly Meeting[]) => void;
  now?: () => number;
}

// One run at a time: `tick` skips while a run goes on, `request` asks for
// one more run after it.
function oneAtATime(task: () => Promise<void>) {
  let running: Promise<void> | null = null;
  let again = false;
  let ended = false;
  const start = (): Promise<void> => {
    running = (async () => {
      do {
        again = false;
        try {
          await task();
        } catch {
          // Each run reports its own failures.
        }
      } while (again && !ended);
      running = null;
    })();
    return running;
  };
  return {
    tick: (): void => {
      if (!running && !ended) void start();
    },
    request: (): Promise<void> => {
      if (ended) return Promise.resolve();
      if (running) {
        again = true;
        return running;
      }
      return start();
    },
    end: (): void => {
      ended = true;
    },
  };
}

const statusOf = (meeting: Meeting): string => meeting.transcript_status ?? meeting.transcription_status ?? "unknown";

export function createMeetingsSync(parts: MeetingsSyncParts): () => void {
  const now = parts.now ?? Date.now;
  let stopped = false;
  let boostUntil = 0;
  // Whether the last job listing found a job waiting for upload.
  let jobsWaiting = false;
  let poll: ReturnType<typeof setInterval> | null = null;
  const watched = new Map<string, StopWatching>();
  const seen = new Map<string, string>();
  let unsubscribe: Unsubscribe | null = null;

  const boosting = () => now() < boostUntil;

  const setPolling = (on: boolean) => {
    if (on && poll === null && !stopped) poll = setInterval(() => refresh.tick(), MEETINGS_POLL_MS);
    if (!on && poll !== null) {
      clearInterval(poll);
      poll = null;
    }
  };

  const queueCheck = oneAtATime(async () => {
    let jobs: QueueJob[];
    try {
      jobs = await parts.listJobs();
    } catch {
      jobs = [];
    }
    if (stopped) return;
    jobsWaiting = jobs.some((job) => job.status === "pending" || job.status === "uploading");
    setPolling(jobsWaiting || boosting());
  });

  async function runRefresh(): Promise<void> {
    const optimistic = parts.heldMeetings().filter((meeting) => isOptimisticMeetingId(meeting.id));
    let fetched: Meeting[];
    try {
      fetched = (await parts.fetchMeetings()).filter((meeting) => !isOptimisticMeetingId(meeting.id));
    } catch (error) {
      pageLogger.warn("[recordingMeetingsSync] fetchMeetings failed:", error);
      return;
    }
    if (stopped) return;

    for (const local of optimistic) {
      const real = fetched.find((meeting) => realMeetingMatchesOptimistic(meeting, local));
      if (!real) continue;
      parts.eligibility.transferAutoSynthesisEligibility(local.id, real.id);
      parts.removeMeeting(local.id);
    }

    for (const meeting of fetched) {
      try {
        await parts.eligibility.maybeMarkMeetingFromRecordingSession(meeting);
      } catch {
        // The marks' failure does not stop the refresh.
      }
      if (stopped) return;
      const status = statusOf(meeting);
      const before = seen.get(meeting.id);
      seen.set(meeting.id, status);
      const ranBefore = before === "pending" || before === "processing";
      const firstSeenEligible = before === undefined && parts.eligibility.isMeetingEligibleForAutoSynthesis(meeting.id);
      if (status === "completed" && (ranBefore || firstSeenEligible)) {
        parts.notifyTranscriptionComplete(meeting);
        void parts.runAutoSynthesis(meeting);
      }
    }

    for (const meeting of fetched) {
      const status = statusOf(meeting);
      if (watched.has(meeting.id) || (status !== "processing" && status !== "pending")) continue;
      if (!parts.eligibility.isMeetingEligibleForAutoSynthesis(meeting.id) && !parts.eligibility.isInRecentSessionWindow(meeting)) continue;
      const id = meeting.id;
      const stop = parts.watchTranscriptionStatus(id, (update, record) => {
        parts.updateMeeting(id, record);
        if (FINISHED_WATCH.has(update)) {
          watched.get(id)?.();
          watched.delete(id);
        }
      });
      watched.set(id, stop);
    }

    parts.resolvePendingRecordings(fetched);

    // Polling goes on while a job waits for upload, too: the next
    // "queue-updated" ends it.
    if (!fetched.some((meeting) => parts.eligibility.isInRecentSessionWindow(meeting)) && !boosting() && !jobsWaiting) setPolling(false);
  }

  const refresh = oneAtATime(runRefresh);

  const onSaved = () => {
    boostUntil = now() + SAVE_BOOST_MS;
    setPolling(true);
    void queueCheck.request().then(() => refresh.request());
  };

  void refresh.request();
  parts
    .onQueueUpdated(() => {
      void queueCheck.request().then(() => refresh.request());
    })
    .then((stop) => {
      if (stopped) stop();
      else unsubscribe = stop;
    })
    .catch(() => undefined);
  window.addEventListener(RECORDING_SAVED, onSaved);

  return () => {
    if (stopped) return;
    stopped = true;
    queueCheck.end();
    refresh.end();
    unsubscribe?.();
    unsubscribe = null;
    window.removeEventListener(RECORDING_SAVED, onSaved);
    setPolling(false);
    boostUntil = 0;
    for (const stop of watched.values()) stop();
    watched.clear();
    seen.clear();
  };
}

// The meetings as the client store reads them again; a failed read rejects.
async function fetchFromStore(): Promise<Meeting[]> {
  const list = await useDataStore.getState().fetchMeetings(true);
  const meta = useDataStore.getState().meetingsMeta;
  if (meta.status === "error") throw new Error(meta.error ?? "fetchMeetings");
  return list;
}

export function startRecordingMeetingsSync(): () => void {
  if (!isDesktopShell()) return () => undefined;
  return createMeetingsSync({
    fetchMeetings: fetchFromStore,
    heldMeetings: () => useDataStore.getState().meetings,
    removeMeeting: (id) => useDataStore.getState().removeMeeting(id),
    updateMeeting: (id, patch) => useDataStore.getState().updateMeeting(id, patch),
    listJobs: listOfflineJobs,
    onQueueUpdated,
    eligibility: autoSynthesisEligibility,
    notifyTranscriptionComplete: meetingService.notifyTranscriptionComplete,
    runAutoSynthesis,
    watchTranscriptionStatus: meetingService.watchTranscriptionStatus,
    resolvePendingRecordings,
  });
}
