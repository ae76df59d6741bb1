// The pending suggestions' count of each meeting, for the sidebar's mark:
// read on mount and on each refresh, one read at a time (a refresh asked
// for during a read is dropped).

import { useCallback, useEffect, useRef, useState } from "react";

import { suggestionsService } from "../data";

const NONE: Record<string, number> = {};
const readBadges = () => suggestionsService.getSuggestionBadges();

export function useSuggestionBadges(active = true, read: () => Promise<Record<string, number>> = readBadges): { counts: Record<string, number>; refresh: () => void } {
  const [counts, setCounts] = useState<Record<string, number>>({});
  const reading = useRef(false);
  const mounted = useRef(true);

  const refresh = useCallback(() => {
    if (reading.current) return;
    reading.current = true;
    void read().then((next) => {
      reading.current = false;
      if (mounted.current) setCounts(next);
    });
  }, [read]);

  useEffect(() => {
    mounted.current = true;
    if (active) refresh();
    return () => {
      mounted.current = false;
    };
  }, [active, refresh]);

  return { counts: active ? counts : NONE, refresh };
}

// The total shown on the meetings entry.
export const badgeTotal = (counts: Record<string, number>): number => Object.values(counts).reduce((sum, n) => sum + (typeof n === "number" && Number.isFinite(n) && n > 0 ? n : 0), 0);
