// Page-wide providers the frame wraps every page in whose features are not
// built yet: they pass their children through.
import type { ReactNode } from "react";

// The detail of a suggested action, opened from any page.
export function SuggestionDetailModalProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

// The end of an outside application's connection, whichever page it lands on.
export { OAuthFinalizationProvider } from "./OAuthFinalization";
