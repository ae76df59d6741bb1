// The sign-in page's check that the backend answers: at mount and every
// 30 s, GET "/api/health" (not cached, given up after 2 s). A 404 counts as
// online: an older backend has no such path.

import { useCallback, useEffect, useState } from "react";

import { texts } from "./texts";

export const PROBE_EVERY_MS = 30_000;
export const PROBE_ABORT_MS = 2_000;

export type ServerState = "checking" | "online" | "offline";

export interface ServerStatus {
  state: ServerState;
  message: string;
}

export async function probeServer(baseUrl: string, browserOnline: () => boolean = () => navigator.onLine, send: typeof fetch = (input, init) => fetch(input, init)): Promise<ServerStatus> {
  if (!browserOnline()) return { state: "offline", message: texts.auth.noInternet };
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_ABORT_MS);
  try {
    const reply = await send(`${baseUrl}/api/health`, { cache: "no-store", signal: controller.signal });
    void reply.body?.cancel().catch(() => undefined);
    if (reply.ok || reply.status === 404) return { state: "online", message: "" };
    return { state: "offline", message: texts.auth.serverUnavailable };
  } catch {
    return browserOnline() ? { state: "offline", message: texts.auth.serverUnreachable } : { state: "offline", message: texts.auth.noInternet };
  } finally {
    clearTimeout(timer);
  }
}

export function useServerProbe(baseUrl: string): ServerStatus & { retry: () => void } {
  const [status, setStatus] = useState<ServerStatus>({ state: "checking", message: "" });

  const probe = useCallback(() => {
    void probeServer(baseUrl).then(setStatus);
  }, [baseUrl]);

  useEffect(() => {
    probe();
    const every = setInterval(probe, PROBE_EVERY_MS);
    return () => clearInterval(every);
  }, [probe]);

  const retry = useCallback(() => {
    setStatus({ state: "checking", message: "" });
    probe();
  }, [probe]);

  return { ...status, retry };
}
