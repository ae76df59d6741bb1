// Where the sidebar's marks come from. The suggestions, the unread
// conversations and the connected applications are not built yet: these
// answer nothing waiting and no connection.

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
  return 0;
}
