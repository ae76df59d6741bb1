// The connections page, and the finalisation of an application's connection
// that the frame provides and the onboarding's calendar step starts.
export const loadConnectionsPage = () => import("./ConnectionsPage");
export { notifyOAuthStartedFromService, OAuthFinalizationProvider, useOAuthFinalization } from "./OAuthFinalization";
