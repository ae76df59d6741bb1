// Keeps the recording state in step with the native recorder: its status
// is read at once and then every 500 ms, and each reply is applied to the
// store. A read waits for the previous one (a tick during a read is
// skipped), and a reply older than the one last applied is dropped: a
// status read that waits on the queue's lock would otherwise pile reads up
// and apply states out of order.
//
// Between reads a ticker counts the shown duration on from an anchor (now
// minus the native active duration), so the time follows the native one.

import { desktopGetStatus, type StatusPayload } from "./recordingBridge";
import { useRecordingUiStore, type RecordingState } from "./recordingUiStore";
import { createSingleFlight } from "./singleFlight";

export const STATUS_POLL_MS = 500;
export const DURATION_TICK_MS = 1_000;

export interface PollView {
  state: RecordingState;
  duration: number;
  desktopStartTime: number | null;
}

export type TickerStep = { kind: "stop" } | { kind: "anchor"; at: number } | { kind: "keep" };

// What one reply changes: the store's fields to set, whether the stop flag
// comes down, and what the duration ticker does.
export interface PollStep {
  state?: RecordingState;
  duration?: number;
  desktopStartTime?: number | null;
  lowerStop?: boolean;
  ticker: TickerStep;
}

// A positive finite start time, given as a number or a numeric text.
export function startTimeOf(value: unknown): number | null {
  const time = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : Number.NaN;
  return Number.isFinite(time) && time > 0 ? time : null;
}

const isActive = (state: RecordingState): boolean => state === "recording" || state === "paused";

export function reduceStatusReply(view: PollView, reply: StatusPayload, stopInProgress: boolean, now: number): PollStep {
  if (stopInProgress) {
    if (reply.is_recording) return isActive(view.state) ? { state: "processing", ticker: { kind: "stop" } } : { ticker: { kind: "stop" } };
    if (view.state === "idle") return { lowerStop: true, ticker: { kind: "stop" } };
    return { lowerStop: true, state: "idle", duration: 0, desktopStartTime: null, ticker: { kind: "stop" } };
  }
  if (!reply.is_recording) {
    if (isActive(view.state)) return { state: "idle", duration: 0, desktopStartTime: null, ticker: { kind: "stop" } };
    return { ticker: { kind: "stop" } };
  }
  const step: PollStep = { ticker: { kind: "keep" } };
  const target: RecordingState = reply.is_paused ? "paused" : "recording";
  const started = startTimeOf(reply.recording_started_at_ms);
  if (started !== null) step.desktopStartTime = started;
  else if (view.desktopStartTime === null) step.desktopStartTime = now;
  if (view.state !== target) step.state = target;
  const native = reply.recording_duration_secs;
  const hasNative = typeof native === "number" && Number.isFinite(native) && native >= 0;
  if (target === "recording") {
    const duration = hasNative ? native : view.duration;
    step.duration = duration;
    step.ticker = { kind: "anchor", at: now - duration * 1_000 };
  } else {
    step.ticker = { kind: "stop" };
    if (hasNative) step.duration = native;
  }
  return step;
}

// ---- the poll itself (one per window)

let stopInProgress = false;

export function setRecordingStopInProgress(flag: boolean): void {
  stopInProgress = flag;
}

export const isRecordingStopInProgress = (): boolean => stopInProgress;

export interface StatusPollParts {
  read?: () => Promise<StatusPayload>;
  now?: () => number;
}

let running = false;

export function startRecordingStatusPoll(parts: StatusPollParts = {}): () => void {
  if (running) return () => undefined;
  running = true;
  const read = parts.read ?? desktopGetStatus;
  const now = parts.now ?? Date.now;
  let ticker: ReturnType<typeof setInterval> | null = null;
  let anchor: number | null = null;

  const showElapsed = () => {
    if (anchor !== null) useRecordingUiStore.getState().setDuration(Math.max(0, Math.floor((now() - anchor) / 1_000)));
  };
  const stopTicker = () => {
    if (ticker !== null) clearInterval(ticker);
    ticker = null;
    anchor = null;
  };
  const anchorTicker = (at: number) => {
    if (anchor === at && ticker !== null) return;
    stopTicker();
    anchor = at;
    showElapsed();
    ticker = setInterval(showElapsed, DURATION_TICK_MS);
  };

  const apply = (reply: StatusPayload) => {
    if (!running) return;
    const store = useRecordingUiStore.getState();
    const step = reduceStatusReply(store, reply, stopInProgress, now());
    if (step.lowerStop) stopInProgress = false;
    if (step.state !== undefined) store.setState(step.state);
    if (step.desktopStartTime !== undefined) store.setDesktopStartTime(step.desktopStartTime);
    if (step.duration !== undefined) store.setDuration(step.duration);
    if (step.ticker.kind === "stop") stopTicker();
    else if (step.ticker.kind === "anchor") anchorTicker(step.ticker.at);
  };

  // A failed read is ignored: the next one corrects the state.
  const flight = createSingleFlight(read, apply);
  flight.run();
  const timer = setInterval(() => flight.run(), STATUS_POLL_MS);
  return () => {
    if (!running) return;
    running = false;
    clearInterval(timer);
    flight.reset();
    stopTicker();
  };
}
