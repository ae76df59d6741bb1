// The page's own faults, reported to the backend as client incidents:
// script errors, unhandled rejections and errors caught while drawing. The
// same fault is reported once in 30 s, and at most 25 reports leave a page
// in its life. Reports pass the log's redaction first (a rejection may
// carry an address with its token). Nothing here ever throws.

import { invoke } from "../platform/bridge";
import { pageLogger } from "./pageLogger";
import { redactText } from "./redact";

export const DEDUP_WINDOW_MS = 30_000;
export const MAX_REPORTS = 25;
export const KEY_LENGTH = 200;

export type IncidentType = "desktop_window_error" | "desktop_unhandled_rejection" | "desktop_react_error_boundary" | "desktop_route_error";

export interface Thrown {
  message: string;
  stack: string | undefined;
}

export function normalise(value: unknown): Thrown {
  if (value instanceof Error) return { message: value.message, stack: value.stack };
  if (typeof value === "string") return { message: value, stack: undefined };
  try {
    return { message: JSON.stringify(value) ?? String(value), stack: undefined };
  } catch {
    return { message: String(value), stack: undefined };
  }
}

export interface ReporterParts {
  post: (body: object) => Promise<unknown>;
  now?: () => number;
  version?: () => string;
  location?: () => { hash: string; userAgent: string };
}

export interface Reporter {
  report(type: IncidentType, details: Record<string, unknown>): void;
}

const clean = (value: unknown): unknown => (typeof value === "string" ? redactText(value) : value);

export function createReporter(parts: ReporterParts): Reporter {
  const now = parts.now ?? Date.now;
  const seen = new Map<string, number>();
  let sent = 0;
  return {
    report(type, details) {
      try {
        const message = typeof details.message === "string" ? details.message : "";
        const key = `${type}:${message}`.slice(0, KEY_LENGTH);
        const at = now();
        for (const [old, when] of seen) if (at - when >= DEDUP_WINDOW_MS) seen.delete(old);
        if (seen.has(key) || sent >= MAX_REPORTS) return;
        seen.set(key, at);
        sent += 1;
        const where = parts.location?.() ?? { hash: window.location.hash, userAgent: navigator.userAgent };
        const cleaned = Object.fromEntries(Object.entries(details).map(([name, value]) => [name, clean(value)]));
        const body = {
          event_type: type,
          severity: "critical",
          recording_client: "desktop",
          app_version: parts.version?.() ?? "unknown",
          details: { ...cleaned, user_agent: where.userAgent, url: where.hash ? redactText(where.hash) : null },
        };
        parts.post(body).catch(() => undefined);
      } catch {
        // The reporter is itself called from error paths.
      }
    },
  };
}

let version = "unknown";
let pageReporter: Reporter | null = null;

// The page's reporter, once (the boot installs it); a second call does nothing.
export function installCrashReporter(post: (body: object) => Promise<unknown>): void {
  if (pageReporter) return;
  pageReporter = createReporter({ post, version: () => version });
  invoke("plugin:app|version")
    .then((answer) => {
      if (typeof answer === "string" && answer) version = answer;
    })
    .catch(() => undefined);
  window.addEventListener("error", (event) => {
    const { message, stack } = normalise(event.error ?? event.message);
    pageLogger.error("[crashReporter] window.onerror:", message);
    reportIncident("desktop_window_error", { message, stack, filename: event.filename, lineno: event.lineno, colno: event.colno });
  });
  window.addEventListener("unhandledrejection", (event) => {
    const { message, stack } = normalise(event.reason);
    pageLogger.error("[crashReporter] unhandledrejection:", message);
    reportIncident("desktop_unhandled_rejection", { message, stack });
  });
}

export function reportIncident(type: IncidentType, details: Record<string, unknown>): void {
  pageReporter?.report(type, details);
}
