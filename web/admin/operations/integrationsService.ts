// The back office's calls for the feedback, webhooks and API keys tabs.
// Failures reach the caller as the REST client's rejection. The secrets
// some replies carry (a webhook's signing secret, a key in full) are handed
// to the caller and kept nowhere here.

import type { BackendApi } from "../../shell/backendApi";
import { backendApi } from "../../shell/backend";
import { feedbackQuery, type ApiKey, type ApiTier, type DailyUse, type Feedback, type Webhook, type WebhookDelivery } from "./integrations";

export interface GlobalApiMetrics {
  totals?: {
    total_active_keys?: number;
    total_requests?: number;
    total_errors?: number;
    total_meetings_created?: number;
    total_audio_minutes?: number;
    total_bytes_out?: number;
  };
  daily?: DailyUse[];
  by_tier?: { tier: string; active_keys?: number; requests?: number }[];
  top_keys?: { id: string | number; name?: string | null; user_email?: string | null; requests?: number }[];
}

export interface KeyUsage {
  totals?: { request_count?: number; error_count?: number; bytes_out?: number };
  usage_daily?: { day: string; request_count?: number; error_count?: number; bytes_out?: number }[];
}

export interface WebhookTest {
  ok?: boolean;
  status_code?: number | null;
  error?: string | null;
}

export interface NewWebhook {
  name: string | null;
  url: string;
  events: string[];
}

export interface NewApiKey {
  name: string;
  tier: string;
  capabilities: string[];
  expires_days: number | null;
}

export interface IntegrationsService {
  listFeedback(minRating: string, maxRating: string): Promise<Feedback[]>;
  listWebhooks(): Promise<Webhook[]>;
  listWebhookEvents(): Promise<string[]>;
  createWebhook(userId: string, webhook: NewWebhook): Promise<{ secret?: string }>;
  deleteWebhook(id: string): Promise<unknown>;
  toggleWebhook(id: string, active: boolean): Promise<unknown>;
  testWebhook(id: string): Promise<WebhookTest>;
  listDeliveries(id: string): Promise<WebhookDelivery[]>;
  listTiers(): Promise<ApiTier[]>;
  globalMetrics(): Promise<GlobalApiMetrics>;
  listKeys(includeRevoked: boolean): Promise<ApiKey[]>;
  listUserKeys(userId: string): Promise<ApiKey[]>;
  createKey(userId: string, key: NewApiKey): Promise<{ clear_key?: string }>;
  revokeKey(id: string): Promise<unknown>;
  rotateKey(id: string): Promise<{ clear_key?: string }>;
  keyUsage(id: string, days: number): Promise<KeyUsage>;
}

const part = (value: string) => encodeURIComponent(value);

function listOf<T>(reply: unknown, field: string): T[] {
  const value = (reply as Record<string, unknown> | null)?.[field];
  return Array.isArray(value) ? (value as T[]) : [];
}

export function createIntegrationsService(api: BackendApi): IntegrationsService {
  return {
    listFeedback: async (minRating, maxRating) => listOf<Feedback>(await api.get(`/admin/feedback?${feedbackQuery(minRating, maxRating)}`), "feedbacks"),
    listWebhooks: async () => listOf<Webhook>(await api.get("/admin/webhooks"), "webhooks"),
    listWebhookEvents: async () => listOf<string>(await api.get("/admin/webhooks/events"), "events"),
    createWebhook: (userId, webhook) => api.post(`/admin/users/${part(userId)}/webhooks`, webhook),
    deleteWebhook: (id) => api.delete(`/admin/webhooks/${part(id)}`),
    toggleWebhook: (id, active) => api.post(`/admin/webhooks/${part(id)}/toggle`, { is_active: active }),
    testWebhook: (id) => api.post(`/admin/webhooks/${part(id)}/test`),
    listDeliveries: async (id) => listOf<WebhookDelivery>(await api.get(`/admin/webhooks/${part(id)}/deliveries?limit=100`), "deliveries"),
    listTiers: async () => listOf<ApiTier>(await api.get("/admin/api-keys/tiers"), "tiers"),
    globalMetrics: () => api.get("/admin/api-keys/metrics/global?days=30"),
    listKeys: async (includeRevoked) => listOf<ApiKey>(await api.get(`/admin/api-keys?include_revoked=${includeRevoked ? "true" : "false"}`), "keys"),
    listUserKeys: async (userId) => listOf<ApiKey>(await api.get(`/admin/users/${part(userId)}/api-keys`), "keys"),
    createKey: (userId, key) => api.post(`/admin/users/${part(userId)}/api-keys`, key),
    revokeKey: (id) => api.delete(`/admin/api-keys/${part(id)}`),
    rotateKey: (id) => api.post(`/admin/api-keys/${part(id)}/rotate`),
    keyUsage: (id, days) => api.get(`/admin/api-keys/${part(id)}/usage?days=${days}`),
  };
}

export const integrationsService = createIntegrationsService(backendApi);
