// A poller's guard: one call in flight at a time (a tick that comes while
// the last call still runs is skipped), and a reply older than the one last
// applied is dropped. Without it a slow native reply (a status read waiting
// on the queue's lock, say) piles calls up and applies states out of order.

export interface SingleFlight {
  // Starts a call unless one is under way; true when it started one.
  run(): boolean;
  // Whether a call is under way.
  busy(): boolean;
  // Drops the replies of the calls made so far, and lets the next run start
  // at once.
  reset(): void;
}

export function createSingleFlight<T>(call: () => Promise<T>, apply: (value: T) => void, onError: (error: unknown) => void = () => undefined): SingleFlight {
  let issued = 0;
  let applied = 0;
  let oldestKept = 1;
  let running: number | null = null;

  return {
    run() {
      if (running !== null) return false;
      const sequence = ++issued;
      running = sequence;
      const settle = () => {
        if (running === sequence) running = null;
      };
      let started: Promise<T>;
      try {
        started = call();
      } catch (error) {
        settle();
        onError(error);
        return true;
      }
      started.then(
        (value) => {
          settle();
          if (sequence < oldestKept || sequence <= applied) return;
          applied = sequence;
          apply(value);
        },
        (error: unknown) => {
          settle();
          if (sequence >= oldestKept) onError(error);
        },
      );
      return true;
    },
    busy: () => running !== null,
    reset() {
      oldestKept = issued + 1;
      running = null;
    },
  };
}
