// Where the sidebar's marks come from. The connected applications' expiry
// is not read yet: it answers no connection. The unread conversations come
// from the inbox.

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

export function useShareUnreadBadge(): number {
  return useInboxBadge().unreadTotal;
}
