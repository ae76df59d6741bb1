// Whether the backend can be reached. The native side keeps a connectivity
// flag current; the page reads it at load and every 5 s with
// quick_online_check. Until its first answer the browser's own network
// flag and events govern; once it answered, it alone does.

import { useEffect, useSyncExternalStore } from "react";

import { invoke } from "../platform/bridge";

export const ONLINE_POLL_MS = 5_000;

export interface OnlineSnapshot {
  online: boolean;
}

export interface OnlineStatus {
  snapshot: () => OnlineSnapshot;
  subscribe: (listener: () => void) => () => void;
  browserSaid(online: boolean): void;
  nativeSaid(answer: unknown): void;
  checkNow(): Promise<boolean>;
}

export function createOnlineStatus(browserOnline: boolean, ask: () => Promise<unknown>): OnlineStatus {
  let browser = browserOnline;
  let native: boolean | null = null;
  let current: OnlineSnapshot = { online: browser };
  const listeners = new Set<() => void>();

  const effective = () => native ?? browser;
  function announce(): void {
    if (effective() === current.online) return;
    current = { online: effective() };
    for (const listener of listeners) listener();
  }
  function nativeSaid(answer: unknown): void {
    if (typeof answer !== "boolean") return;
    native = answer;
    announce();
  }

  return {
    snapshot: () => current,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    browserSaid(online) {
      browser = online;
      announce();
    },
    nativeSaid,
    async checkNow() {
      try {
        nativeSaid(await ask());
      } catch {
        // The browser's flag keeps governing.
      }
      return effective();
    },
  };
}

// The page's one status, in every window that loads this module.
const pageStatus = createOnlineStatus(typeof navigator === "undefined" || navigator.onLine, () => invoke("quick_online_check"));
let polling = false;

export function startOnlinePolling(): void {
  if (polling) return;
  polling = true;
  window.addEventListener("online", () => pageStatus.browserSaid(true));
  window.addEventListener("offline", () => pageStatus.browserSaid(false));
  void pageStatus.checkNow();
  setInterval(() => void pageStatus.checkNow(), ONLINE_POLL_MS);
}

export function isCurrentlyOnline(): boolean {
  return pageStatus.snapshot().online;
}

export function checkOnlineNow(): Promise<boolean> {
  return pageStatus.checkNow();
}

// Calls back with the effective value each time it changes.
export function onOnlineChange(listener: (online: boolean) => void): () => void {
  return pageStatus.subscribe(() => listener(pageStatus.snapshot().online));
}

// The effective value; the component re-renders when it changes. Mounting
// reads the browser's flag again.
export function useOnlineStatus(): boolean {
  useEffect(() => pageStatus.browserSaid(navigator.onLine), []);
  return useSyncExternalStore(pageStatus.subscribe, pageStatus.snapshot).online;
}
