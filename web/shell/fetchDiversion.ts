// Outside HTTP requests of the page go through the program's HTTP plug-in;
// the page's own files and local servers stay on the web view's fetch.

import { nativeFetch } from "../platform/bridge";

const LOCAL_HOSTS = new Set(["localhost", "127.0.0.1"]);
const OWN_ORIGINS = new Set(["vantrel-app://localhost"]);

function urlOf(input: RequestInfo | URL): string {
  if (typeof input === "string") return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

// True when the request must be made by the program.
export function goesThroughProgram(input: RequestInfo | URL): boolean {
  const url = urlOf(input);
  if (!/^https?:\/\//i.test(url)) return false;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (OWN_ORIGINS.has(parsed.origin)) return false;
  return !LOCAL_HOSTS.has(parsed.hostname);
}

let installed = false;

// Replaces the global fetch once.
export function installFetchDiversion(target: { fetch: typeof fetch } = globalThis): void {
  if (installed) return;
  installed = true;
  const own = target.fetch.bind(target);
  target.fetch = (input: RequestInfo | URL, init?: RequestInit) => (goesThroughProgram(input) ? nativeFetch(input, init) : own(input, init));
}

export function resetFetchDiversionForTests(): void {
  installed = false;
}
