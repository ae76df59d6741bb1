// A subscription whose way out arrives later, as the program's listeners
// answer: ended before the answer, it is undone as soon as the answer comes.

export type Unsubscribe = () => void;

export function pendingSubscription(subscribing: Promise<Unsubscribe>, onFailure: (error: unknown) => void = () => undefined): Unsubscribe {
  let stop: Unsubscribe | null = null;
  let ended = false;
  subscribing.then((unsubscribe) => {
    if (ended) unsubscribe();
    else stop = unsubscribe;
  }, onFailure);
  return () => {
    ended = true;
    stop?.();
  };
}
