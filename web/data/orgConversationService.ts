// The backend calls of an organisation's group conversation: its last
// messages, a new message, the read mark and the deletion of an own one.

import type { BackendApi } from "../shell/backendApi";
import { backendApi } from "../shell/backend";

export interface GroupMessage {
  id: string;
  sender_user_id?: string | number | null;
  sender_name?: string | null;
  sender_email?: string | null;
  sender_profile_picture?: string | null;
  sender_avatar_variant?: string | null;
  body?: string | null;
  created_at?: string | null;
}

export interface OrgConversationService {
  getOrgConversationMessages: (orgId: string, query: { limit: number; before?: string }) => Promise<{ messages: GroupMessage[]; conversation_id?: string | null }>;
  sendOrgConversationMessage: (orgId: string, body: string) => Promise<{ message: GroupMessage }>;
  markOrgConversationRead: (orgId: string) => Promise<void>;
  deleteOrgConversationMessage: (orgId: string, messageId: string) => Promise<void>;
}

const part = (value: string) => encodeURIComponent(value);

export function createOrgConversationService(api: BackendApi): OrgConversationService {
  const conversationOf = (orgId: string) => `/api/organizations/${part(orgId)}/conversation`;
  return {
    async getOrgConversationMessages(orgId, query) {
      const params = new URLSearchParams({ limit: String(query.limit) });
      if (query.before !== undefined) params.set("before", query.before);
      const reply = await api.get<{ messages?: unknown; conversation_id?: string | null } | null>(`${conversationOf(orgId)}/messages?${params.toString()}`);
      return { messages: reply && Array.isArray(reply.messages) ? (reply.messages as GroupMessage[]) : [], conversation_id: reply?.conversation_id ?? null };
    },
    sendOrgConversationMessage: (orgId, body) => api.post(`${conversationOf(orgId)}/messages`, { body }),
    markOrgConversationRead: async (orgId) => {
      await api.post(`${conversationOf(orgId)}/read`, {});
    },
    deleteOrgConversationMessage: async (orgId, messageId) => {
      await api.delete(`${conversationOf(orgId)}/messages/${part(messageId)}`);
    },
  };
}

export const orgConversationService: OrgConversationService = createOrgConversationService(backendApi);
