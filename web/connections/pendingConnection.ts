// The watch for a pending connection: once the user authorised an outside
// application in the browser, the connection service may hold a choice
// still to make (a calendar, documents, a workspace). The watch asks at
// once, then 2.5 s after each answer, 60 times at most; also on every
// "deep-link" event (the authorisation page may end with a link of the
// program's scheme) and 400 ms after the window regains focus. It reports
// a pending connection only when its id differs from the last reported.

import { useEffect, useRef, useState } from "react";

import { connectedAppsService, type PendingConnection } from "../data";
import { listen } from "../platform/bridge";

export const PENDING_POLL_MS = 2_500;
export const PENDING_POLLS = 60;
export const FOCUS_POLL_MS = 400;

export type LatestPending = (clientId: string) => Promise<PendingConnection | null>;

// `round`: a new value starts a new watch (its 60 polls) while enabled.
export function usePendingConnection(clientId: string | null, enabled: boolean, latest: LatestPending = connectedAppsService.latestPending, round = 0): PendingConnection | null {
  const [found, setFound] = useState<PendingConnection | null>(null);
  const lastId = useRef<string | null>(null);

  useEffect(() => {
    if (!enabled || !clientId) return undefined;
    let live = true;
    let polls = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let focusTimer: ReturnType<typeof setTimeout> | undefined;

    const ask = async () => {
      try {
        const pending = await latest(clientId);
        if (live && pending && pending.id !== lastId.current) {
          lastId.current = pending.id;
          setFound(pending);
        }
      } catch {
        // a failed poll is only a poll spent
      }
    };
    const poll = async () => {
      polls += 1;
      await ask();
      if (live && polls < PENDING_POLLS) timer = setTimeout(() => void poll(), PENDING_POLL_MS);
    };
    void poll();

    let stopListening: (() => void) | null = null;
    listen("deep-link", () => void (live && ask())).then(
      (stop) => (live ? (stopListening = stop) : stop()),
      () => undefined,
    );
    const onFocus = () => {
      clearTimeout(focusTimer);
      focusTimer = setTimeout(() => void (live && ask()), FOCUS_POLL_MS);
    };
    const onBlur = () => clearTimeout(focusTimer);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    return () => {
      live = false;
      clearTimeout(timer);
      clearTimeout(focusTimer);
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      stopListening?.();
      // What was found is the caller's now: a new watch starts empty.
      setFound(null);
    };
  }, [clientId, enabled, latest, round]);

  return enabled ? found : null;
}
