// The backend calls for the conversations with contacts, and what the
// unread badges share: the total of an inbox and the window event that
// tells every badge to read the inbox again.

import type { BackendApi } from "../shell/backendApi";
import { backendApi } from "../shell/backend";

export interface Conversation {
  conversation_id?: string;
  contact_user_id: string;
  contact_name?: string | null;
  contact_email?: string | null;
  contact_profile_picture?: string | null;
  contact_share_id?: string | null;
  last_message_at?: string | null;
  last_message_preview?: string | null;
  has_unread?: boolean;
  unread_count?: number | null;
}

export interface ConversationMessage {
  id: string;
  conversation_id?: string;
  sender_user_id?: string;
  sender_name?: string | null;
  message_type?: string;
  body?: string | null;
  meeting_id?: string | null;
  meeting_title?: string | null;
  meeting_share_id?: string | null;
  created_at?: string;
}

export const SHARE_INBOX_CHANGED = "vantrel-share-inbox-changed";
export const MESSAGE_LIMIT = 1_000;
export const MESSAGES_READ = 100;

export interface ConversationService {
  listConversations: () => Promise<Conversation[]>;
  getConversationMessages: (contactUserId: string, query?: { limit?: number; before?: string }) => Promise<{ messages: ConversationMessage[] }>;
  sendConversationMessage: (contactUserId: string, body: string) => Promise<{ message: ConversationMessage }>;
  deleteConversationMessage: (contactUserId: string, messageId: string) => Promise<void>;
}

const part = (value: string) => encodeURIComponent(value);

export function createConversationService(api: BackendApi): ConversationService {
  const messagesOf = (contactUserId: string) => `/api/me/conversations/with/${part(contactUserId)}/messages`;
  return {
    async listConversations() {
      const reply = await api.get<{ conversations?: unknown } | null>("/api/me/conversations");
      return reply && Array.isArray(reply.conversations) ? (reply.conversations as Conversation[]) : [];
    },
    getConversationMessages: (contactUserId, query = {}) => {
      const params = new URLSearchParams();
      if (query.limit !== undefined) params.set("limit", String(query.limit));
      if (query.before !== undefined) params.set("before", query.before);
      const search = params.toString();
      return api.get(search === "" ? messagesOf(contactUserId) : `${messagesOf(contactUserId)}?${search}`);
    },
    sendConversationMessage: (contactUserId, body) => api.post(messagesOf(contactUserId), { body }),
    deleteConversationMessage: async (contactUserId, messageId) => {
      await api.delete(`${messagesOf(contactUserId)}/${part(messageId)}`);
    },
  };
}

export const conversationService: ConversationService = createConversationService(backendApi);

const STORED_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

// Whether a text is a stored message's id (a UUID of versions 1 to 5); the
// items the page makes itself never are, and only stored ones can be deleted.
export const isMessageId = (value: unknown): value is string => typeof value === "string" && STORED_ID.test(value);

// The unread messages of one conversation: its count, else 1 when it is
// only marked unread.
export function unreadOf(conversation: Pick<Conversation, "has_unread" | "unread_count">): number {
  const count = conversation.unread_count;
  if (typeof count === "number" && Number.isFinite(count)) return Math.max(0, count);
  return conversation.has_unread === true ? 1 : 0;
}

export const unreadTotal = (conversations: readonly Pick<Conversation, "has_unread" | "unread_count">[]): number => conversations.reduce((total, conversation) => total + unreadOf(conversation), 0);

// A counter as a badge shows it: "99+" above 99, nothing for 0.
export const badgeText = (count: number): string => (count > 99 ? "99+" : count > 0 ? String(count) : "");

export function notifyShareInboxChanged(target: EventTarget = window): void {
  target.dispatchEvent(new Event(SHARE_INBOX_CHANGED));
}
