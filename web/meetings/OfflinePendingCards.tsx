// The recordings not on the backend yet, above the day groups: the native
// queue's jobs (read at once, on every "queue-updated" and every 2 s, one
// listing in flight: a listing may wait on the queue's lock through a whole
// upload) and the web recordings still pending.

import { useEffect, useMemo, useRef, useState } from "react";

import { isOptimisticMeetingId, useDataStore, type Meeting } from "../data";
import {
  createSingleFlight,
  deleteQueueJob,
  listOfflineJobs,
  onQueueUpdated,
  pendingRecordingsService,
  PENDING_RECORDINGS_CHANGED,
  retryQueueJob,
  type PendingRecording,
  type QueueJob,
} from "../recording";
import { pageLogger } from "../shell/pageLogger";
import { useOnlineStatus } from "../shell/onlineStatus";
import { formatLength, pendingAge } from "./exchangesRules";
import { chunkProgress, jobsTurnedDone, pendingBadge, pendingItems, pendingLine, recordingOfDoneJob, type PendingItem } from "./pendingItems";
import { exchangesTexts as T } from "./texts";

export const JOBS_EVERY_MS = 2_000;
const RECORDINGS_KEY = "vantrel.pendingRecordings";

// The native jobs not done, and the web recordings pending; keeps the
// page's lists in step with them.
export function usePendingSources(meetings: readonly Meeting[]): { jobs: QueueJob[]; recordings: PendingRecording[] } {
  const [jobs, setJobs] = useState<QueueJob[]>([]);
  const [recordings, setRecordings] = useState<PendingRecording[]>(() => pendingRecordingsService.listPendingRecordings());
  const statuses = useRef(new Map<string, string>());

  useEffect(() => {
    let stopped = false;
    const apply = (listed: QueueJob[]) => {
      if (stopped) return;
      const done = jobsTurnedDone(statuses.current, listed);
      statuses.current = new Map(listed.map((job) => [job.id, job.status]));
      if (done.length > 0) {
        const pending = pendingRecordingsService.listPendingRecordings();
        for (const job of done) {
          const recording = recordingOfDoneJob(job, pending);
          if (recording) pendingRecordingsService.removePendingRecording(recording.id);
        }
        void useDataStore.getState().fetchMeetings(true);
      }
      setJobs(listed.filter((job) => job.status !== "done"));
    };
    const flight = createSingleFlight(listOfflineJobs, apply, (error) => pageLogger.warn("[OfflinePendingCards] list_jobs failed:", error));
    flight.run();
    const timer = setInterval(() => flight.run(), JOBS_EVERY_MS);
    let unlisten: (() => void) | null = null;
    void onQueueUpdated(() => flight.run()).then((stop) => {
      if (stopped) stop();
      else unlisten = stop;
    });
    return () => {
      stopped = true;
      clearInterval(timer);
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    const read = () => setRecordings(pendingRecordingsService.listPendingRecordings());
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key === RECORDINGS_KEY) read();
    };
    window.addEventListener(PENDING_RECORDINGS_CHANGED, read);
    window.addEventListener("storage", onStorage);
    const timer = setInterval(read, JOBS_EVERY_MS);
    return () => {
      window.removeEventListener(PENDING_RECORDINGS_CHANGED, read);
      window.removeEventListener("storage", onStorage);
      clearInterval(timer);
    };
  }, []);

  // A recording a meeting of the backend now stands for leaves the pending
  // list (an optimistic meeting of the page is no such meeting: it is made
  // of that very recording).
  useEffect(() => {
    const real = meetings.filter((meeting) => !isOptimisticMeetingId(meeting.id));
    if (real.length > 0) pendingRecordingsService.resolvePendingRecordings(real);
  }, [meetings]);

  return { jobs, recordings };
}

function PendingCard({ item, now }: { item: PendingItem; now: number }) {
  const [busy, setBusy] = useState(false);
  const chunks = item.status === "uploading" ? chunkProgress(item.job) : null;

  const run = async (action: () => Promise<unknown>, failure: string) => {
    setBusy(true);
    try {
      await action();
    } catch (error) {
      pageLogger.warn(failure, error);
    } finally {
      setBusy(false);
    }
  };
  const retry = () => {
    const job = item.job;
    if (job) void run(() => retryQueueJob(job.id), T.retryFailedLog);
  };
  const remove = () =>
    void run(async () => {
      if (item.job) await deleteQueueJob(item.job.id);
      if (item.recording) pendingRecordingsService.removePendingRecording(item.recording.id);
    }, T.deleteFailedLog);

  return (
    <li className={`pending-card pending-${item.status}`} data-pending-key={item.key}>
      <div className="pending-main">
        <strong className="pending-title">{item.title}</strong>
        <span className="pending-badge">{pendingBadge(item)}</span>
        {chunks ? <span className="pending-chunks">{chunks}</span> : null}
      </div>
      <div className="pending-meta">
        <span>{pendingLine(item)}</span>
        {Number.isFinite(item.createdAt) ? <span>{pendingAge(item.createdAt, now)}</span> : null}
        {item.lengthSecs ? <span>{formatLength(item.lengthSecs)}</span> : null}
      </div>
      <div className="pending-actions">
        {item.job ? (
          <button type="button" disabled={busy} onClick={retry}>
            {T.retryUpload}
          </button>
        ) : null}
        <button type="button" disabled={busy} onClick={remove}>
          {T.delete}
        </button>
      </div>
    </li>
  );
}

export function OfflinePendingCards({ jobs, recordings, meetings }: { jobs: QueueJob[]; recordings: PendingRecording[]; meetings: readonly Meeting[] }) {
  const online = useOnlineStatus();
  const items = useMemo(() => pendingItems(jobs, recordings, meetings, online), [jobs, recordings, meetings, online]);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, []);
  if (items.length === 0) return null;
  return (
    <ul className="pending-cards" aria-label={T.pendingList}>
      {items.map((item) => (
        <PendingCard key={item.key} item={item} now={now} />
      ))}
    </ul>
  );
}

// The page's count of pending items: web recordings and jobs not done.
export const pendingCount = (jobs: readonly QueueJob[], recordings: readonly PendingRecording[]): number => jobs.length + recordings.length;
