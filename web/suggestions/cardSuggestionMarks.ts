// The rules of a meeting card's mark of proposed actions: when the card
// reads its meeting's suggestions, and which applications it shows.

// A card reads 1 s after it is first drawn; while the meeting has none,
// again 3, 8 and 18 s after that first read, then no more.
export const CARD_READS_MS: readonly number[] = [1_000, 4_000, 9_000, 19_000];
export const CARD_APPS_SHOWN = 2;

// The distinct applications of the suggestions, in their order: the first
// two drawn, how many more.
export function cardApps(suggestions: readonly { app_id: string }[]): { shown: string[]; more: number } {
  const apps = [...new Set(suggestions.map((item) => item.app_id).filter((id) => typeof id === "string" && id !== ""))];
  return { shown: apps.slice(0, CARD_APPS_SHOWN), more: Math.max(0, apps.length - CARD_APPS_SHOWN) };
}
