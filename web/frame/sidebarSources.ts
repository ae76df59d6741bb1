// Where the sidebar's marks come from: the connected applications from the
// connection service (an expired token marks the connections entry), the
// unread conversations from the inbox.

import { connectedAppsService, useShareUnreadBadge as useInboxBadge, type AppConnection } from "../data";

export const getConnections = (userId: string | number): Promise<AppConnection[]> => connectedAppsService.getConnections(String(userId));

export function useShareUnreadBadge(): number {
  return useInboxBadge().unreadTotal;
}
