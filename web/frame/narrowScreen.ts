// Whether the window is a phone's width (599 px or less), following the
// page's media query as it changes.

import { useSyncExternalStore } from "react";

export const NARROW_SCREEN_QUERY = "(max-width: 599px)";

function query(): MediaQueryList | null {
  return typeof window.matchMedia === "function" ? window.matchMedia(NARROW_SCREEN_QUERY) : null;
}

function subscribe(changed: () => void): () => void {
  const list = query();
  list?.addEventListener("change", changed);
  return () => list?.removeEventListener("change", changed);
}

export function useNarrowScreen(): boolean {
  return useSyncExternalStore(subscribe, () => query()?.matches ?? false);
}
