// The one client of the backend's REST API: it joins the path to the base
// URL, adds the client and session headers, forbids caching, encodes the
// body, decodes the reply, bounds the wait for the reply's head, and on a
// refused session refreshes once and repeats the call.
//
// The session itself is not kept here: the client asks it through the
// hooks it is made with (see backend.ts for the page's own instance).

import { pageLogger } from "./pageLogger";

export interface SessionHooks {
  // The session token held now, or null.
  token: () => string | null;
  // Whether a token is held once a refresh (this one or a running one) ended.
  tryRefresh: () => Promise<boolean>;
  // Whether the session is usable; false means the user was signed out.
  verify: () => Promise<boolean>;
}

export interface RequestOptions {
  signal?: AbortSignal;
  cache?: RequestCache;
  // Milliseconds until the reply's head must have arrived; 0 waits forever.
  timeout?: number;
  // Quiet: a refused session neither refreshes nor checks the session.
  ignoreError?: boolean;
}

export const DEFAULT_TIMEOUT_MS = 20_000;

export class NetworkConnectionError extends Error {
  override name = "NetworkConnectionError";
  constructor() {
    super("Network connection error: Cannot connect to server.");
  }
}

// Offered to callers that test for it; the client raises none.
export class NetworkError extends Error {
  override name = "NetworkError";
}

export function isOffline(): boolean {
  return typeof navigator !== "undefined" && !navigator.onLine;
}

export const NOT_AUTHENTICATED = "Not authenticated";

export interface BackendApi {
  readonly baseUrl: string;
  get<T = unknown>(path: string, authenticated?: boolean, options?: RequestOptions): Promise<T>;
  post<T = unknown>(path: string, body?: unknown, isFormData?: boolean, authenticated?: boolean, options?: RequestOptions): Promise<T>;
  put<T = unknown>(path: string, body?: unknown, authenticated?: boolean, options?: RequestOptions): Promise<T>;
  patch<T = unknown>(path: string, body?: unknown, authenticated?: boolean, options?: RequestOptions): Promise<T>;
  delete<T = unknown>(path: string, authenticated?: boolean, options?: RequestOptions): Promise<T>;
}

interface Call {
  method: string;
  path: string;
  body: unknown;
  isFormData: boolean;
  authenticated: boolean;
  options: RequestOptions;
}

type Send = (input: string, init: RequestInit) => Promise<Response>;

// false, 0, empty text, null and undefined send no body.
function encodeBody(body: unknown): BodyInit | undefined {
  if (body === undefined || body === null || body === false || body === 0 || body === "") return undefined;
  if (body instanceof FormData) return body;
  return JSON.stringify(body);
}

function headersOf(call: Call, token: string | null, hasBody: boolean): Record<string, string> {
  const headers: Record<string, string> = {
    "X-Client": "desktop",
    "Cache-Control": "no-cache, no-store, must-revalidate",
    Pragma: "no-cache",
  };
  if (call.authenticated && token) headers.Authorization = `Bearer ${token}`;
  if (hasBody && !call.isFormData && !(call.body instanceof FormData)) headers["Content-Type"] = "application/json";
  return headers;
}

// One request, its wait for the head bounded by the time-out unless the
// caller gave its own signal.
async function sendOnce(send: Send, url: string, call: Call, token: string | null): Promise<Response> {
  const body = encodeBody(call.body);
  const timeout = call.options.timeout ?? DEFAULT_TIMEOUT_MS;
  let signal = call.options.signal;
  let timer: ReturnType<typeof setTimeout> | undefined;
  if (!signal && timeout !== 0) {
    const controller = new AbortController();
    timer = setTimeout(() => controller.abort(), timeout);
    signal = controller.signal;
  }
  try {
    return await send(url, {
      method: call.method,
      headers: headersOf(call, token, body !== undefined),
      body,
      cache: call.options.cache ?? "no-store",
      signal,
    });
  } finally {
    clearTimeout(timer);
  }
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch {
    return { ok: false };
  }
}

async function decodeSuccess(reply: Response): Promise<unknown> {
  if ((reply.headers.get("content-type") ?? "").includes("application/json")) {
    try {
      return (await reply.json()) as unknown;
    } catch {
      pageLogger.warn("Response was empty or not valid JSON");
      return {};
    }
  }
  if (reply.status === 204) return {};
  const text = await reply.text();
  const parsed = parseJson(text);
  return parsed.ok ? parsed.value : text;
}

// A refused reply as every caller receives it: the status, the backend's
// `detail` and the body (its JSON value, or its text). The members of a JSON
// body stay readable on the refusal itself (`refusal.detail`, `refusal.msg`…),
// as the backend sends them. The message is the `detail` (else the body's
// `message`) when it is text; a body that is not JSON gives "Request failed
// with status {status}: {text}", an unreadable body the same without the text.
export class BackendRefusal extends Error {
  override name = "BackendRefusal";
  readonly status: number;
  readonly body: unknown;
  readonly detail: unknown;
  [member: string]: unknown;

  constructor(status: number, body: unknown, message: string) {
    super(message);
    if (isRecord(body)) {
      for (const [key, value] of Object.entries(body)) {
        if (!RESERVED_MEMBERS.has(key)) this[key] = value;
      }
    }
    this.status = status;
    this.body = body;
    this.detail = isRecord(body) ? body.detail : undefined;
  }
}

const RESERVED_MEMBERS = new Set(["name", "message", "stack", "status", "body", "detail", "cause"]);

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const textOf = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

export async function refusalOf(reply: Response): Promise<BackendRefusal> {
  let text: string;
  try {
    text = await reply.text();
  } catch {
    return new BackendRefusal(reply.status, undefined, `Request failed with status ${reply.status}`);
  }
  const parsed = parseJson(text);
  if (!parsed.ok) return new BackendRefusal(reply.status, text, `Request failed with status ${reply.status}: ${text}`);
  const body = parsed.value;
  const message = isRecord(body) ? (textOf(body.detail) ?? textOf(body.message) ?? "") : (textOf(body) ?? "");
  return new BackendRefusal(reply.status, body, message);
}

// The status of a refused reply, or null for any other failure.
export function refusalStatus(error: unknown): number | null {
  return error instanceof BackendRefusal ? error.status : null;
}

// The backend's `detail` of a refusal when it is non-empty text, else null.
export function refusalDetail(error: unknown): string | null {
  return isRecord(error) || error instanceof Error ? textOf((error as { detail?: unknown }).detail) : null;
}

// What a page shows for a refused action: the backend's reason when it is
// text, else the action's own sentence.
export function refusalReason(error: unknown, fallback: string): string {
  return refusalDetail(error) ?? fallback;
}

const refusedSession = (status: number) => status === 401 || status === 403;

function takesAuthorisationPath(call: Call, status: number): boolean {
  return refusedSession(status) && !call.path.includes("/auth/login") && !call.path.includes("/auth/refresh-token") && !call.options.ignoreError && call.authenticated;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : "";
}

function saysNotAuthenticated(error: unknown): boolean {
  if (messageOf(error).includes("401")) return true;
  return typeof error === "object" && error !== null && (error as { detail?: unknown }).detail === NOT_AUTHENTICATED;
}

// A failure to reach the server: the web view's fetch says "Failed to
// fetch"; the program's HTTP plug-in rejects with its plain-text reason.
function isConnectionFailure(error: unknown): boolean {
  if (error instanceof TypeError && error.message.includes("Failed to fetch")) return true;
  return typeof error === "string";
}

export function createBackendApi(baseUrl: string, session: SessionHooks, send: Send = (input, init) => fetch(input, init)): BackendApi {
  const notAuthenticated = () => new Error(NOT_AUTHENTICATED);

  // The reply after the authorisation path: the retry's reply when one was
  // made; a rejection when the session proved invalid.
  async function authorise(url: string, call: Call, first: Response): Promise<Response> {
    let reply = first;
    try {
      if ((await session.tryRefresh()) && session.token()) {
        reply = await sendOnce(send, url, call, session.token());
        if (refusedSession(reply.status) && !(await session.verify())) throw notAuthenticated();
      } else if (!(await session.verify())) {
        throw notAuthenticated();
      }
    } catch (error) {
      if (messageOf(error) === NOT_AUTHENTICATED) throw error;
      pageLogger.warn("Refresh+retry échoué:", error);
      if (!(await session.verify())) throw notAuthenticated();
    }
    return reply;
  }

  async function request(call: Call): Promise<unknown> {
    const url = baseUrl + call.path;
    let reply: Response;
    try {
      reply = await sendOnce(send, url, call, session.token());
    } catch (error) {
      if (isConnectionFailure(error)) throw new NetworkConnectionError();
      if (!call.path.includes("/auth/login") && !call.options.ignoreError && saysNotAuthenticated(error)) {
        if (!(await session.verify())) throw notAuthenticated();
      }
      throw error;
    }
    if (!reply.ok && takesAuthorisationPath(call, reply.status)) reply = await authorise(url, call, reply);
    if (reply.ok) return decodeSuccess(reply);
    throw await refusalOf(reply);
  }

  const call = (method: string, path: string, body: unknown, isFormData: boolean, authenticated: boolean, options: RequestOptions = {}) =>
    request({ method, path, body, isFormData, authenticated, options });

  return {
    baseUrl,
    get: (path, authenticated = true, options) => call("GET", path, undefined, false, authenticated, options) as never,
    post: (path, body, isFormData = false, authenticated = true, options) => call("POST", path, body, isFormData, authenticated, options) as never,
    put: (path, body, authenticated = true, options) => call("PUT", path, body, false, authenticated, options) as never,
    patch: (path, body, authenticated = true, options) => call("PATCH", path, body, false, authenticated, options) as never,
    delete: (path, authenticated = true, options) => call("DELETE", path, undefined, false, authenticated, options) as never,
  };
}
