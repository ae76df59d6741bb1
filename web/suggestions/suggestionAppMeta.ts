// How each outside application is labelled on a suggestion: its name and
// colour from the connection service's catalogue, read once for the page's
// life, else from the table below. No logo is drawn from an outside image
// host: the cards show a sparkle or the label's letters in the colour.

import { useEffect, useSyncExternalStore } from "react";

import { connectedAppsService, type SupportedApp } from "../data";
import { pageLogger } from "../shell/pageLogger";

export interface SuggestionAppMeta {
  label: string;
  color: string;
  imageUrl: string | null;
}

export const DEFAULT_APP_COLOR = "#6B7280";

export const SUGGESTION_APPS: readonly (readonly [string, string, string])[] = [
  ["googlecal", "Google Calendar", "#1A73E8"],
  ["outlookcal", "Outlook Calendar", "#0078D4"],
  ["notion", "Notion", "#000000"],
  ["hubspot", "HubSpot", "#FF7A59"],
  ["slack", "Slack", "#611f69"],
  ["googledocs", "Google Docs", "#4285F4"],
  ["jira", "Jira", "#0052CC"],
  ["salesforce", "Salesforce", "#00A1E0"],
  ["odoo", "Odoo", "#714B67"],
  ["whatsapp", "WhatsApp", "#25D366"],
];

const fallback = new Map<string, SuggestionAppMeta>(SUGGESTION_APPS.map(([key, label, color]) => [key, { label, color, imageUrl: null }]));

// The catalogue's entries, keyed by application id.
export function catalogueMeta(apps: readonly SupportedApp[]): Map<string, SuggestionAppMeta> {
  const table = new Map<string, SuggestionAppMeta>();
  for (const app of apps) {
    if (!app?.id) continue;
    table.set(app.id, { label: app.name || app.id, color: fallback.get(app.id)?.color ?? DEFAULT_APP_COLOR, imageUrl: app.image_url || null });
  }
  return table;
}

export function lookupAppMeta(catalogue: ReadonlyMap<string, SuggestionAppMeta> | null, key: string): SuggestionAppMeta {
  return catalogue?.get(key) ?? fallback.get(key) ?? { label: key, color: DEFAULT_APP_COLOR, imageUrl: null };
}

let catalogue: ReadonlyMap<string, SuggestionAppMeta> | null = null;
let loading: Promise<void> | null = null;
const listeners = new Set<() => void>();

export function loadSuggestionAppMeta(read: () => Promise<SupportedApp[]> = connectedAppsService.getSupportedApps): Promise<void> {
  loading ??= read().then(
    (apps) => {
      catalogue = catalogueMeta(apps);
      for (const listener of listeners) listener();
    },
    (error: unknown) => {
      pageLogger.warn("suggestionAppMeta: catalog fetch failed, using fallback", error);
    },
  );
  return loading;
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

export function useSuggestionAppMeta(key: string): SuggestionAppMeta {
  const held = useSyncExternalStore(subscribe, () => catalogue);
  useEffect(() => {
    void loadSuggestionAppMeta();
  }, []);
  return lookupAppMeta(held, key);
}
