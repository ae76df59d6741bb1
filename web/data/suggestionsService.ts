// The backend's suggested actions: what it proposes to do in the user's
// connected applications after a meeting, and the user's yes or no.
// Reads fail softly (logged, empty); a yes or a no passes its failure on.

import type { BackendApi } from "../shell/backendApi";
import { backendApi } from "../shell/backend";
import { pageLogger } from "../shell/pageLogger";

export type SuggestionStatus = "pending" | "executing" | "executed" | "dismissed" | "failed";

export interface Suggestion {
  id: string;
  meeting_id: string;
  app_id: string;
  task_type: string;
  description: string;
  payload?: Record<string, unknown> | null;
  status: SuggestionStatus;
  created_at?: string | null;
  resolved_at?: string | null;
  meeting_title?: string | null;
}

export interface SuggestionHistoryPage {
  items: Suggestion[];
  next_before: string | null;
}

export const HISTORY_LIMIT_MAX = 200;

const PREFERENCES_PATH = "/api/user/suggestion-preferences";

export function createSuggestionsService(api: BackendApi) {
  const id = (value: string) => encodeURIComponent(value);
  // One page of the history; a failed read is logged and passed on.
  async function readSuggestionHistory(statuses: readonly string[], limit = 0, before: string | null = null): Promise<SuggestionHistoryPage> {
    const query = new URLSearchParams();
    for (const status of statuses) query.append("status", status);
    if (limit > 0) query.set("limit", String(Math.min(limit, HISTORY_LIMIT_MAX)));
    if (before) query.set("before", before);
    const text = query.toString();
    try {
      const reply = await api.get<Partial<SuggestionHistoryPage>>(`/api/user/suggestions/history${text ? `?${text}` : ""}`);
      return { items: Array.isArray(reply?.items) ? reply.items : [], next_before: reply?.next_before ?? null };
    } catch (error) {
      pageLogger.warn("suggestions history failed", error);
      throw error;
    }
  }

  return {
    readSuggestionHistory,
    async ensureMeetingSuggestions(meetingId: string): Promise<{ status?: string; run_status?: string } | null> {
      if (!meetingId) return null;
      try {
        return await api.post(`/api/meetings/${id(meetingId)}/suggestions/ensure`);
      } catch (error) {
        pageLogger.warn("suggestions ensure failed", error);
        return null;
      }
    },
    async getMeetingSuggestions(meetingId: string): Promise<Suggestion[]> {
      if (!meetingId) return [];
      try {
        const list = await api.get(`/api/meetings/${id(meetingId)}/suggestions`);
        return Array.isArray(list) ? (list as Suggestion[]) : [];
      } catch (error) {
        pageLogger.warn("suggestions read failed", error);
        return [];
      }
    },
    confirmSuggestion: (suggestionId: string): Promise<unknown> => api.post(`/api/suggestions/${id(suggestionId)}/confirm`),
    async dismissSuggestion(suggestionId: string): Promise<unknown> {
      if (!suggestionId) return null;
      try {
        return await api.post(`/api/suggestions/${id(suggestionId)}/dismiss`);
      } catch (error) {
        pageLogger.warn("suggestions dismiss failed", error);
        throw error;
      }
    },
    async getSuggestionBadges(): Promise<Record<string, number>> {
      try {
        const reply = await api.get<{ counts?: unknown }>("/api/meetings/suggestions/badges");
        const counts = reply?.counts;
        return typeof counts === "object" && counts !== null ? (counts as Record<string, number>) : {};
      } catch (error) {
        pageLogger.warn("suggestions badges failed", error);
        return {};
      }
    },
    // The limits on the suggestions made after a meeting (the reply as the
    // backend gives it), and their change.
    readSuggestionPreferences: (): Promise<unknown> => api.get(PREFERENCES_PATH),
    saveSuggestionPreferences: (maxPerApp: number, maxApps: number | null): Promise<unknown> => api.put(PREFERENCES_PATH, { max_per_app: maxPerApp, max_apps: maxApps }),
    // The same, a failed read answering an empty page.
    async getSuggestionHistory(statuses: readonly string[], limit = 0, before: string | null = null): Promise<SuggestionHistoryPage> {
      try {
        return await readSuggestionHistory(statuses, limit, before);
      } catch {
        return { items: [], next_before: null };
      }
    },
  };
}

export type SuggestionsService = ReturnType<typeof createSuggestionsService>;

export const suggestionsService = createSuggestionsService(backendApi);
