// The client of the connection service: the maker's second origin, which
// holds the user's connections of outside applications (calendars,
// documents, chat, CRM...). Its calls go through the page's fetch (the HTTP
// plug-in in the desktop shell), not through the backend's REST client.
//
// Every call carries the session's bearer token next to the client id (the
// user's profile id): the service acts for the user the token belongs to,
// not for whoever knows an id. State changes (a disconnect, a chosen
// calendar) are POSTs with a form body; reads are GETs. Each call gives up
// after 10 s.

import { settings } from "../shell/settings";
import { getSessionToken } from "../shell/session";

export const CONNECT_TIMEOUT_MS = 10_000;

export interface AppEndpoint {
  path_pattern: string;
  purpose: string;
}

export interface SupportedApp {
  id: string;
  name: string;
  image_url?: string | null;
  enabled: boolean;
  endpoints?: AppEndpoint[];
}

export interface AppConnection {
  app_id: string;
  connected: boolean;
  expired?: boolean;
  is_active?: boolean;
}

export interface PendingConnection {
  id: string;
  app_id: string;
  client_id?: string;
  picker_data?: {
    calendars?: { id: string; name: string; is_default?: boolean }[];
    documents?: { id: string; title: string; modified_time?: string }[];
    workspace_name?: string;
  };
}

export interface WhatsAppStatus {
  connected?: boolean;
  qr_base64?: string | null;
  error?: boolean;
  error_message?: string | null;
}

// A refusal of the service: the status and the text shown for it.
export class ConnectedAppsError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = "ConnectedAppsError";
  }
}

export type FormFields = readonly (readonly [string, string])[];

export interface ConnectedAppsDeps {
  baseUrl?: string;
  token?: () => string | null;
  send?: (url: string, init: RequestInit) => Promise<Response>;
  timeoutMs?: number;
}

// The `error` member of a refused JSON reply, else null.
async function errorMember(response: Response): Promise<string | null> {
  try {
    const body = (await response.json()) as unknown;
    if (typeof body === "object" && body !== null && typeof (body as { error?: unknown }).error === "string") return (body as { error: string }).error;
  } catch {
    // not JSON
  }
  return null;
}

export function createConnectedAppsService(deps: ConnectedAppsDeps = {}) {
  const base = (deps.baseUrl ?? settings.connectBaseUrl).replace(/\/$/, "");
  const token = deps.token ?? getSessionToken;
  const send = deps.send ?? ((url: string, init: RequestInit) => fetch(url, init));
  const timeoutMs = deps.timeoutMs ?? CONNECT_TIMEOUT_MS;

  const query = (fields: FormFields): string => new URLSearchParams(fields.map(([k, v]) => [k, v])).toString();

  // One call: bearer added, aborted after the time-out.
  async function call(path: string, init: RequestInit = {}): Promise<Response> {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), timeoutMs);
    const headers = new Headers(init.headers);
    const held = token();
    if (held) headers.set("Authorization", `Bearer ${held}`);
    try {
      return await send(`${base}${path}`, { ...init, headers, signal: controller.signal });
    } finally {
      clearTimeout(timer);
    }
  }

  // A read whose refusal is "Request failed: {status}".
  async function read<T>(path: string, init?: RequestInit): Promise<T> {
    const response = await call(path, init);
    if (!response.ok) throw new ConnectedAppsError(`Request failed: ${String(response.status)}`, response.status);
    return (await response.json()) as T;
  }

  // A state change whose refusal is the reply's JSON `error`, else "HTTP {status}".
  async function change(method: "POST" | "DELETE", path: string, fields?: FormFields): Promise<void> {
    const init: RequestInit = { method };
    if (fields) {
      init.headers = { "Content-Type": "application/x-www-form-urlencoded" };
      init.body = query(fields);
    }
    const response = await call(path, init);
    if (!response.ok) throw new ConnectedAppsError((await errorMember(response)) ?? `HTTP ${String(response.status)}`, response.status);
  }

  const withClient = (clientId: string) => query([["client_id", clientId]]);

  return {
    baseUrl: base,
    getSupportedApps: async (): Promise<SupportedApp[]> => {
      const apps = await read<unknown>("/api/supported-apps");
      return Array.isArray(apps) ? (apps as SupportedApp[]) : [];
    },
    getConnections: async (clientId: string): Promise<AppConnection[]> => {
      if (!clientId) return [];
      const connections = await read<unknown>(`/api/connections?${withClient(clientId)}`);
      return Array.isArray(connections) ? (connections as AppConnection[]) : [];
    },
    // The service's connect page, opened in the system browser.
    buildConnectUrl: (type: string, clientId: string): string =>
      `${base}/add?${query([
        ["type", type],
        ["client_id", clientId],
      ])}`,
    disconnect: (type: string, clientId: string): Promise<void> =>
      change("POST", "/remove", [
        ["type", type],
        ["client_id", clientId],
      ]),
    // The Odoo instance form: the reply's status and text, read by the caller.
    submitOdoo: async (fields: FormFields): Promise<{ status: number; text: string }> => {
      const response = await call("/api/auth/odoo/submit", {
        method: "POST",
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
        body: query(fields),
      });
      return { status: response.status, text: await response.text() };
    },
    // Asks the service to prepare the WhatsApp account (a redirect is not followed).
    prepareWhatsApp: async (clientId: string): Promise<void> => {
      await call(
        `/add?${query([
          ["type", "whatsapp"],
          ["client_id", clientId],
        ])}`,
        { redirect: "manual", cache: "no-store" },
      );
    },
    whatsAppStatus: (clientId: string): Promise<WhatsAppStatus> => read<WhatsAppStatus>(`/api/auth/whatsapp/status?${withClient(clientId)}`, { cache: "no-store" }),
    // The pending connection waiting for a choice (a calendar, documents, a workspace).
    latestPending: async (clientId: string): Promise<PendingConnection | null> => {
      const reply = await read<{ pending?: PendingConnection | null }>(`/api/auth/pending/latest?${withClient(clientId)}`);
      return reply?.pending ?? null;
    },
    cancelPending: (pending: PendingConnection, clientId: string): Promise<void> =>
      change("DELETE", `/api/auth/${encodeURIComponent(pending.app_id)}/pending/${encodeURIComponent(pending.id)}?${withClient(clientId)}`),
    // The choice of a pending connection: its path under /api/auth/ and its form.
    finalise: (path: string, fields: FormFields): Promise<void> => change("POST", `/api/auth/${path}`, fields),
  };
}

export type ConnectedAppsService = ReturnType<typeof createConnectedAppsService>;

export const connectedAppsService = createConnectedAppsService();
