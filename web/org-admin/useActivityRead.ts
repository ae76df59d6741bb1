// The read an activity page shows: running, failed, or ready with what it
// brought. It runs again whenever `read` changes (the page keeps it with
// useCallback) and when asked to; a reply reaches the page only while its
// read is the current one. `keepShown` leaves what the last read brought
// in view while the next one runs.

import { useCallback, useEffect, useState } from "react";

import { pageLogger } from "../shell/pageLogger";

export type ActivityRead<T extends object> = { status: "loading" } | { status: "failed" } | ({ status: "ready" } & T);

export function useActivityRead<T extends object>(read: () => Promise<T>, failureLog: string, keepShown = false) {
  const [loaded, setLoaded] = useState<ActivityRead<T>>({ status: "loading" });
  const [again, setAgain] = useState(0);

  useEffect(() => {
    let current = true;
    void Promise.resolve().then(async () => {
      if (!current) return;
      setLoaded((held) => (keepShown && held.status === "ready" ? held : { status: "loading" }));
      try {
        const value = await read();
        if (current) setLoaded({ status: "ready", ...value });
      } catch (error) {
        pageLogger.warn(failureLog, error);
        if (current) setLoaded({ status: "failed" });
      }
    });
    return () => {
      current = false;
    };
  }, [read, failureLog, keepShown, again]);

  const readAgain = useCallback(() => setAgain((count) => count + 1), []);
  return { loaded, setLoaded, readAgain };
}
