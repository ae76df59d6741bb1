// The pill's timed traffic with the native side: canvas requests coalesced
// to one per animation frame, and polls that keep one call in flight.

import type { Size } from "./pillLayout";
import { createSingleFlight } from "./singleFlight";

type Frame = (run: () => void) => unknown;

// At most one resize a frame, with the latest size asked for.
export function createCanvasRequester(send: (size: Size) => void, frame: Frame = (run) => requestAnimationFrame(run)) {
  let wanted: Size | null = null;
  let scheduled = false;
  return {
    request(size: Size): void {
      wanted = size;
      if (scheduled) return;
      scheduled = true;
      frame(() => {
        scheduled = false;
        const size = wanted;
        wanted = null;
        if (size) send(size);
      });
    },
  };
}

export interface SerialPoll {
  // Runs one tick now (the timer's ticks call it too).
  tick(): void;
  stop(): void;
}

// A timer that reads every `everyMs`, but never while its previous read is
// unanswered: that tick is skipped, and a reply older than the one last
// applied is dropped (the shared single-flight guard). `mayRun` is asked
// before a read and again before its reply is applied.
export function startSerialPoll<T>(options: { everyMs: number; read: () => Promise<T>; apply: (value: T) => void; mayRun?: () => boolean; immediately?: boolean }): SerialPoll {
  const mayRun = options.mayRun ?? (() => true);
  let stopped = false;
  const flight = createSingleFlight(options.read, (value) => {
    if (!stopped && mayRun()) options.apply(value);
  });
  const tick = () => {
    if (!stopped && mayRun()) flight.run();
  };
  const timer = setInterval(tick, options.everyMs);
  if (options.immediately) tick();
  return {
    tick,
    stop() {
      stopped = true;
      clearInterval(timer);
    },
  };
}
