// The unread conversations' total for the sidebar: read from the inbox on
// mount, every 45 s, whenever a page says the inbox changed, and on the
// server's message and share events. One read runs at a time; a refresh
// asked for meanwhile is dropped. Failures leave the total as it was.

import { useCallback, useEffect, useRef, useState } from "react";

import { useServerEvents } from "../shell/useServerEvents";
import { conversationService, SHARE_INBOX_CHANGED, unreadTotal, type ConversationService } from "./conversationService";

export const BADGE_REFRESH_MS = 45_000;
const BADGE_EVENTS = new Set(["message.created", "message.deleted", "meeting.shared", "meeting.unshared"]);

export function useShareUnreadBadge(enabled = true, service: Pick<ConversationService, "listConversations"> = conversationService) {
  const [total, setTotal] = useState(0);
  const running = useRef(false);

  const refresh = useCallback(async () => {
    if (!enabled || running.current) return;
    running.current = true;
    try {
      setTotal(unreadTotal(await service.listConversations()));
    } catch {
      // The badge keeps its last total.
    } finally {
      running.current = false;
    }
  }, [enabled, service]);

  useEffect(() => {
    const soon = setTimeout(() => void refresh(), 0);
    const timer = setInterval(() => void refresh(), BADGE_REFRESH_MS);
    const changed = () => void refresh();
    window.addEventListener(SHARE_INBOX_CHANGED, changed);
    return () => {
      clearTimeout(soon);
      clearInterval(timer);
      window.removeEventListener(SHARE_INBOX_CHANGED, changed);
    };
  }, [refresh]);

  useServerEvents((event) => {
    if (enabled && typeof event.type === "string" && BADGE_EVENTS.has(event.type)) void refresh();
  });

  return { unreadTotal: total, refresh };
}
