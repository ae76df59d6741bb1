// The connections page's rules, apart from its drawing: which applications
// show where, what a card offers, the Odoo form's checks and reply, the
// suggestion settings' stepper, and the forms of a pending connection's
// choice.

import type { AppConnection, FormFields, PendingConnection, SupportedApp } from "../data";
import { connectionsCatalogue, connectionsTexts as texts, finalisationTexts, otherApplication, type CatalogueEntry } from "./texts";

// Applications the page never offers yet, whatever the service says.
export const ALWAYS_SOON = new Set(["googlecal", "googledocs"]);
// Applications whose connection ends with a choice in the finalisation dialog.
export const FINALISED_APPS = new Set(["googlecal", "googledocs", "outlookcal", "notion"]);

export const CONNECTION_POLL_MS = 2_000;
export const CONNECTION_POLL_READS = 30;
export const FINALISATION_WAIT_MS = 90_000;
export const WHATSAPP_POLL_MS = 2_500;
export const WHATSAPP_POLLS = 240;
export const PREVIEW_MS = 3_500;
export const PER_APP_MIN = 1;
export const PER_APP_MAX = 5;
export const PER_APP_DEFAULT = 3;

export const catalogueEntry = (id: string): CatalogueEntry => connectionsCatalogue[id] ?? otherApplication;

export function offeredApps(apps: readonly SupportedApp[]): SupportedApp[] {
  return apps.map((app) => (ALWAYS_SOON.has(app.id) ? { ...app, enabled: false } : app));
}

export interface ConnectionMaps {
  connected: Record<string, boolean>;
  expired: Record<string, boolean>;
}

// `expired` only counts when the connection is connected and says exactly true.
export function connectionMaps(connections: readonly AppConnection[]): ConnectionMaps {
  const connected: Record<string, boolean> = {};
  const expired: Record<string, boolean> = {};
  for (const connection of connections) {
    // The service's JSON is not trusted to hold booleans.
    const isConnected = (connection.connected as unknown) === true;
    connected[connection.app_id] = isConnected;
    if (isConnected && (connection.expired as unknown) === true) expired[connection.app_id] = true;
  }
  return { connected, expired };
}

// The applications a search keeps, connected first, then by name; split
// into those offered and those to come.
export function listedApps(apps: readonly SupportedApp[], search: string, connected: Record<string, boolean>): { enabled: SupportedApp[]; soon: SupportedApp[] } {
  const wanted = search.trim().toLowerCase();
  const kept = apps.filter((app) => wanted === "" || app.name.toLowerCase().includes(wanted) || app.id.toLowerCase().includes(wanted));
  kept.sort((a, b) => Number(connected[b.id] === true) - Number(connected[a.id] === true) || a.name.localeCompare(b.name, "fr"));
  return { enabled: kept.filter((app) => app.enabled), soon: kept.filter((app) => !app.enabled) };
}

export type CardState = "pending" | "expired" | "connected" | "soon" | "idle";

export function cardState(app: SupportedApp, maps: ConnectionMaps, pendingApp: string | null): CardState {
  if (pendingApp === app.id) return "pending";
  if (maps.connected[app.id] && maps.expired[app.id]) return "expired";
  if (maps.connected[app.id]) return "connected";
  if (!app.enabled) return "soon";
  return "idle";
}

export function statusText(state: CardState): string {
  return state === "expired" || state === "connected" || state === "soon" ? texts.status[state] : texts.status.none;
}

// The endpoints split into actions and reads ("/getall-" paths).
export function endpointGroups(app: SupportedApp): { actions: string[]; reads: string[] } | null {
  if (!app.endpoints || app.endpoints.length === 0) return null;
  const reads = app.endpoints.filter((e) => e.path_pattern.includes("/getall-"));
  const actions = app.endpoints.filter((e) => !e.path_pattern.includes("/getall-"));
  return { actions: actions.map((e) => e.purpose), reads: reads.map((e) => e.purpose) };
}

// --- Odoo

export interface OdooForm {
  instanceUrl: string;
  database: string;
  email: string;
  apiKey: string;
}

export const EMPTY_ODOO_FORM: OdooForm = { instanceUrl: "", database: "", email: "", apiKey: "" };

// The first thing wrong with the form, or null when it may be sent.
export function odooFormProblem(form: OdooForm): string | null {
  const url = form.instanceUrl.trim();
  if (url === "") return texts.odoo.urlRequired;
  if (!/^https?:\/\/.+/i.test(url)) return texts.odoo.urlScheme;
  if (form.database.trim() === "") return texts.odoo.databaseRequired;
  const email = form.email.trim();
  if (email === "" || !email.includes("@")) return texts.odoo.emailInvalid;
  if (form.apiKey.trim() === "") return texts.odoo.keyRequired;
  return null;
}

export function odooFormFields(form: OdooForm, clientId: string): FormFields {
  return [
    ["client_id", clientId],
    ["instance_url", form.instanceUrl.trim().replace(/\/$/, "")],
    ["database", form.database.trim()],
    ["email", form.email.trim()],
    ["api_key", form.apiKey.trim()],
  ];
}

// What the service's answer to the form means: null for a success, else
// the text to show. An error banner of the reply is read as plain text from
// a detached document: its HTML never enters the page.
export function odooReplyProblem(status: number, body: string, parse: (html: string) => Document = (html) => new DOMParser().parseFromString(html, "text/html")): string | null {
  if (status >= 500) return texts.odoo.serverError(status);
  if (!/class\s*=\s*("[^"]*\berror-banner\b[^"]*"|'[^']*\berror-banner\b[^']*')/.test(body)) return null;
  const banner = parse(body).querySelector(".error-banner");
  const text = banner?.textContent?.trim() ?? "";
  return text === "" ? texts.odoo.invalid : text;
}

// --- The suggestion settings' stepper of the analysed applications:
// null means all of them.

export const appsLimit = (connectedCount: number): number => Math.max(1, connectedCount);

export function appsStepperShowsAll(value: number | null, connectedCount: number): boolean {
  return value === null || value >= appsLimit(connectedCount);
}

export function appsStepperLabel(value: number | null, connectedCount: number): string {
  return appsStepperShowsAll(value, connectedCount) ? texts.prefs.all : String(value);
}

export function appsStepperMinus(value: number | null, connectedCount: number): number {
  if (appsStepperShowsAll(value, connectedCount)) return Math.max(1, appsLimit(connectedCount) - 1);
  return Math.max(1, (value ?? 1) - 1);
}

export function appsStepperPlus(value: number | null, connectedCount: number): number | null {
  if (appsStepperShowsAll(value, connectedCount)) return null;
  const next = (value ?? 0) + 1;
  return next >= appsLimit(connectedCount) ? null : next;
}

export function appsStepperMinusDisabled(value: number | null, connectedCount: number): boolean {
  return !appsStepperShowsAll(value, connectedCount) && (value ?? 1) <= 1;
}

export interface SuggestionPreferences {
  maxPerApp: number;
  maxApps: number | null;
}

export function readSuggestionPreferences(reply: unknown): SuggestionPreferences {
  const value = (typeof reply === "object" && reply !== null ? reply : {}) as { max_per_app?: unknown; max_apps?: unknown };
  const positive = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n) && n > 0;
  return { maxPerApp: positive(value.max_per_app) ? value.max_per_app : PER_APP_DEFAULT, maxApps: positive(value.max_apps) ? value.max_apps : null };
}

// --- A pending connection's choice.

export type FinalisationChoice = { kind: "calendar"; calendarId: string | null } | { kind: "documents"; mode: "all" | "scoped"; docIds: readonly string[] } | { kind: "workspace" };

// The calendar preselected: the default one, else the first.
export function preselectedCalendar(pending: PendingConnection): string | null {
  const calendars = pending.picker_data?.calendars ?? [];
  return (calendars.find((c) => c.is_default) ?? calendars[0])?.id ?? null;
}

export function initialChoice(pending: PendingConnection): FinalisationChoice | null {
  switch (pending.app_id) {
    case "googlecal":
    case "outlookcal":
      return { kind: "calendar", calendarId: preselectedCalendar(pending) };
    case "googledocs":
      return { kind: "documents", mode: "all", docIds: [] };
    case "notion":
      return { kind: "workspace" };
    default:
      return null;
  }
}

// The call that sends a choice, or the text of what is missing.
export function finalisationRequest(pending: PendingConnection, clientId: string, choice: FinalisationChoice): { path: string; fields: FormFields } | { problem: string } {
  const head: FormFields = [
    ["pending_id", pending.id],
    ["client_id", clientId],
  ];
  switch (choice.kind) {
    case "calendar":
      if (!choice.calendarId) return { problem: finalisationTexts.calendarMissing };
      return { path: `${pending.app_id}/select-calendar`, fields: [...head, ["calendar_id", choice.calendarId]] };
    case "documents":
      if (choice.mode === "scoped" && choice.docIds.length === 0) return { problem: finalisationTexts.docsMissing };
      return {
        path: "googledocs/select-scope",
        fields: [...head, ["mode", choice.mode], ...(choice.mode === "scoped" ? choice.docIds.map((id) => ["doc_id", id] as const) : [])],
      };
    case "workspace":
      return { path: "notion/select-workspace", fields: head };
  }
}
