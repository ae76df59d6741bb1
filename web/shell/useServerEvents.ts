// The page's one server-event connection, and the hook through which a
// component listens to it for its lifetime.

import { useEffect, useRef } from "react";

import { API_BASE_URL, backendApi } from "./backend";
import { onOnlineChange } from "./onlineStatus";
import { createServerEvents, type ServerEvent } from "./serverEvents";
import { getSessionToken } from "./session";

const pageEvents = createServerEvents({
  api: backendApi,
  baseUrl: API_BASE_URL,
  sessionToken: getSessionToken,
  onOnline: (listener) => void onOnlineChange(listener),
});

// Tears the connection down (the sign-out does).
export function invalidateSseConnection(): void {
  pageEvents.invalidate();
}

// Calls the component's latest handler with each event.
export function useServerEvents(handler: (event: ServerEvent) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => pageEvents.register((event) => latest.current(event)), []);
}
