// Where the sidebar's marks come from. The suggestions and the connected
// applications are not built yet: these answer nothing waiting and no
// connection. The unread conversations come from the inbox.

import { useShareUnreadBadge as useInboxBadge } from "../data";

export interface ConnectionEntry {
  connected?: boolean;
  expired?: boolean;
  [field: string]: unknown;
}

export const getConnections: (userId: string | number) => Promise<ConnectionEntry[]> = () => Promise.resolve([]);

// Some connected application's token has expired.
export const hasExpiredConnection = (entries: readonly ConnectionEntry[]): boolean =>
  entries.some((entry) => entry.connected === true && entry.expired === true);

// Waiting suggestions by kind.
export function useSuggestionBadges(): { counts: Record<string, number> } {
  return { counts: {} };
}

export function useShareUnreadBadge(): number {
  return useInboxBadge().unreadTotal;
}
