// The backend's server-sent events: one stream for the page, open while a
// part of the interface listens, each event handed to every listener.
//
// The stream is asked with a short-lived stream token (the session token is
// never sent on it), through the program's HTTP plug-in, which hands the
// body over chunk by chunk. At most one request is open: a new attempt
// aborts the previous one. A lost stream reconnects 3 s later. A failed
// token request backs off from 3 s, doubling up to 60 s, while listeners
// remain, and tries at once when the page comes back online.

import { nativeFetch } from "../platform/bridge";
import type { BackendApi } from "./backendApi";
import { pageLogger } from "./pageLogger";
import { createSseParser } from "./sseParser";

export const RECONNECT_MS = 3_000;
export const BACKOFF_MAX_MS = 60_000;

export type ServerEvent = { type?: string } & Record<string, unknown>;
export type ServerEventListener = (event: ServerEvent) => void;

export interface EventsParts {
  api: BackendApi;
  baseUrl: string;
  sessionToken: () => string | null;
  send?: (url: string, init: RequestInit) => Promise<Response>;
  // Calls back when the online flag changes; answers the current flag.
  onOnline?: (listener: (online: boolean) => void) => void;
  now?: () => number;
}

export interface ServerEvents {
  register(listener: ServerEventListener): () => void;
  invalidate(): void;
}

interface StreamToken {
  value: string;
  expiresAt: number;
}

export function createServerEvents(parts: EventsParts): ServerEvents {
  const now = parts.now ?? Date.now;
  const send = parts.send ?? nativeFetch;
  const listeners = new Set<ServerEventListener>();
  let token: StreamToken | null = null;
  let reading = false;
  let request: AbortController | null = null;
  let attempt: Promise<void> | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let failedTokenRequests = 0;

  function invalidate(): void {
    clearTimeout(timer);
    timer = undefined;
    token = null;
    request?.abort();
    request = null;
    reading = false;
  }

  function later(ms: number): void {
    if (listeners.size === 0 || timer !== undefined) return;
    timer = setTimeout(() => {
      timer = undefined;
      void connect();
    }, ms);
  }

  // null: no token (without a session, or the request failed).
  async function streamToken(): Promise<string | null> {
    if (!parts.sessionToken()) return null;
    if (token && now() < token.expiresAt) return token.value;
    try {
      const answer = await parts.api.post<{ sse_token?: unknown; expires_in?: unknown }>("/api/events/stream-token", undefined, false, true, { ignoreError: true });
      if (typeof answer.sse_token !== "string" || !answer.sse_token) throw new Error("no stream token");
      const lifetime = typeof answer.expires_in === "number" ? answer.expires_in : 0;
      token = { value: answer.sse_token, expiresAt: now() + Math.max(60, lifetime) * 1000 - 30_000 };
      failedTokenRequests = 0;
      return token.value;
    } catch {
      pageLogger.warn("[SSE] stream-token exchange failed");
      token = null;
      failedTokenRequests += 1;
      later(Math.min(RECONNECT_MS * 2 ** (failedTokenRequests - 1), BACKOFF_MAX_MS));
      return null;
    }
  }

  function deliver(payload: string): void {
    let event: ServerEvent;
    try {
      event = JSON.parse(payload) as ServerEvent;
    } catch {
      pageLogger.warn("[SSE] non-JSON payload received");
      return;
    }
    for (const listener of [...listeners]) {
      try {
        listener(event);
      } catch (error) {
        pageLogger.error("[SSE] handler error", error);
      }
    }
  }

  async function open(): Promise<void> {
    if (listeners.size === 0) return;
    const sseToken = await streamToken();
    if (!sseToken || listeners.size === 0) return;
    request?.abort();
    const controller = new AbortController();
    request = controller;
    try {
      const reply = await send(`${parts.baseUrl}/api/events/stream?sse_token=${encodeURIComponent(sseToken)}`, {
        headers: { Accept: "text/event-stream" },
        signal: controller.signal,
      });
      if (!reply.ok || !reply.body) throw new Error(`SSE fetch failed: ${reply.status}`);
      reading = true;
      const parser = createSseParser();
      const reader = reply.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        for (const payload of parser.push(value)) deliver(payload);
      }
      reading = false;
      if (!controller.signal.aborted) later(RECONNECT_MS);
    } catch {
      if (controller.signal.aborted) return;
      pageLogger.warn("[SSE] fetch stream error");
      invalidate();
      later(RECONNECT_MS);
    }
  }

  function connect(): Promise<void> {
    if (reading) return Promise.resolve();
    attempt ??= open().finally(() => {
      attempt = null;
    });
    return attempt;
  }

  parts.onOnline?.((online) => {
    if (!online || failedTokenRequests === 0 || timer === undefined) return;
    clearTimeout(timer);
    timer = undefined;
    void connect();
  });

  return {
    register(listener) {
      listeners.add(listener);
      // A retry already set (a back-off, a reconnection) is kept: another
      // listener joining does not bring it forward.
      if (timer === undefined) void connect();
      return () => listeners.delete(listener);
    },
    invalidate,
  };
}
