// The rules of the feedback, webhooks and API keys tabs: labels, key
// states, what a tier allows, the users a picker lists and the daily chart.

import { matchesUser, type AdminUser } from "../users/users";

export interface Feedback {
  id: string | number;
  rating?: number;
  meeting_title?: string | null;
  user_name?: string | null;
  user_email?: string | null;
  created_at?: string | null;
  comment?: string | null;
}

export interface Webhook {
  id: string | number;
  name?: string | null;
  user_id?: string | number | null;
  user_email?: string | null;
  url?: string;
  events?: string[];
  is_active?: boolean;
  failure_count?: number;
  last_success_at?: string | null;
}

export interface WebhookDelivery {
  id: string | number;
  delivered_at?: string | null;
  event_type?: string | null;
  succeeded?: boolean;
  status_code?: number | null;
  response_ms?: number | null;
  attempt?: number | null;
  error_message?: string | null;
}

export interface ApiKey {
  id: string | number;
  name?: string | null;
  user_full_name?: string | null;
  user_email?: string | null;
  tier?: string | null;
  capabilities?: string[] | null;
  scopes?: string[] | null;
  key_prefix?: string | null;
  last_used_at?: string | null;
  expires_at?: string | null;
  revoked_at?: string | null;
}

export interface ApiTier {
  name: string;
  display_name?: string;
  limit_per_minute?: number;
  limit_per_day?: number;
  allowed_capabilities?: string[];
}

export interface DailyUse {
  day: string;
  requests: number;
  errors: number;
}

export const WEBHOOK_EVENT_LABELS: Record<string, string> = {
  "meeting.transcribed": "Réunion transcrite",
  "meeting.summarized": "Synthèse générée",
  "meeting.failed": "Réunion en erreur",
};

// An event the page does not know is shown by its name.
export const webhookEventLabel = (name: string): string => WEBHOOK_EVENT_LABELS[name] ?? name;

export const API_CAPABILITIES: readonly { name: string; label: string }[] = [
  { name: "meetings:read", label: "Lecture réunions" },
  { name: "meetings:write", label: "Édition réunions" },
  { name: "meetings:delete", label: "Suppression réunions" },
  { name: "meetings:upload", label: "Upload audio" },
  { name: "speakers:write", label: "Renommer speakers" },
  { name: "webhooks:manage", label: "Gestion webhooks" },
];

export const capabilityLabel = (name: string): string => API_CAPABILITIES.find((entry) => entry.name === name)?.label ?? name;

export const EXPIRY_CHOICES: readonly { days: number; label: string }[] = [
  { days: 30, label: "30 jours" },
  { days: 90, label: "90 jours" },
  { days: 365, label: "1 an (recommandé)" },
  { days: 1825, label: "5 ans" },
  { days: 0, label: "Pas d'expiration" },
];

// "Pas d'expiration" is sent as no expiry at all.
export const expiresDays = (days: number): number | null => (days === 0 ? null : days);

export type KeyState = "Révoquée" | "Expirée" | "Active";

export function apiKeyState(key: ApiKey, now: number = Date.now()): KeyState {
  if (key.revoked_at) return "Révoquée";
  if (key.expires_at) {
    const expires = Date.parse(key.expires_at);
    if (!Number.isNaN(expires) && expires < now) return "Expirée";
  }
  return "Active";
}

// Only an active key can be regenerated or revoked.
export const keyActionsShown = (key: ApiKey, now: number = Date.now()): boolean => apiKeyState(key, now) === "Active";

export const keyCapabilities = (key: ApiKey): string[] => key.capabilities ?? key.scopes ?? [];

export type TierTone = "grey" | "blue" | "purple";

export function tierTone(tier: string | null | undefined): TierTone {
  if (tier === "pro") return "blue";
  if (tier === "enterprise") return "purple";
  return "grey";
}

export const tierName = (tier: string | null | undefined): string => tier || "free";

// A tier without its list allows every capability.
export function allowedBy(tier: ApiTier | undefined, capability: string): boolean {
  if (!tier || !Array.isArray(tier.allowed_capabilities)) return true;
  return tier.allowed_capabilities.includes(capability);
}

// Choosing a tier drops the checked capabilities it does not allow.
export const keepAllowed = (checked: readonly string[], tier: ApiTier | undefined): string[] => checked.filter((capability) => allowedBy(tier, capability));

export const PICKER_LIMIT = 100;

// The users a picker lists: those whose e-mail or name holds the search,
// the first hundred.
export const pickableUsers = (users: readonly AdminUser[], search: string): AdminUser[] => users.filter((user) => matchesUser(user, search)).slice(0, PICKER_LIMIT);

// The feedback query: 200 at most, the filters as chosen ("" for none).
export function feedbackQuery(minRating: string, maxRating: string): string {
  const query = new URLSearchParams({ limit: "200" });
  if (minRating) query.set("min_rating", minRating);
  if (maxRating) query.set("max_rating", maxRating);
  return query.toString();
}

export function matchesKey(key: ApiKey, search: string): boolean {
  const wanted = search.trim().toLowerCase();
  if (!wanted) return true;
  return [key.name, key.user_email, key.user_full_name, tierName(key.tier), key.key_prefix].some((value) => typeof value === "string" && value.toLowerCase().includes(wanted));
}

export interface DayBar {
  x: number;
  width: number;
  requestHeight: number;
  errorHeight: number;
  title: string;
}

// The bars of the 100 × 40 daily chart, standing on its bottom edge.
export function dailyBars(days: readonly DailyUse[]): DayBar[] {
  const max = Math.max(1, ...days.map((day) => day.requests));
  const step = 100 / Math.max(1, days.length);
  return days.map((day, index) => ({
    x: index * step + 0.3,
    width: step - 0.6,
    requestHeight: (day.requests / max) * 38,
    errorHeight: day.errors > 0 ? (day.errors / max) * 38 : 0,
    title: `${day.day}: ${day.requests} req (${day.errors} erreurs)`,
  }));
}

// "{rate}%" of errors to one decimal, when there were requests.
export const errorRate = (requests: number, errors: number): string | null => (requests > 0 ? `${((errors / requests) * 100).toFixed(1)}%` : null);

export const megabytes = (bytes: number, digits: number): string => (bytes / 1_048_576).toFixed(digits);
