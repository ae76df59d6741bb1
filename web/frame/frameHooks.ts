// The frame's smaller duties: the screen-size flags, the requests of the
// floating pill, the tray and the recording shortcuts handed to the
// recording page, the question before leaving during an upload, the offline
// cache's size check and the tour reset.

import { useEffect, useState } from "react";
import { useNavigate } from "react-router";

import { idbStorageSize, useDataStore } from "../data";
import {
  isDesktopShell,
  onFloatingPillEvent,
  onMainWindowShownOrHidden,
  onTrayOrShortcutEvent,
  PILL_EVENTS,
  recordingUiStore,
  TRAY_AND_SHORTCUT_EVENTS,
  type PillEventName,
  type RecordingRequest,
  type TrayOrShortcutEventName,
} from "../recording";
import { pageLogger } from "../shell/pageLogger";
import { CACHE_CHECK_DELAY_MS, checkCacheSize } from "./cacheSizeCheck";
import { frameTexts } from "./texts";
import { completedKey } from "../onboarding";
import { resetOnboarding } from "./useWelcomeTour";

export const MOBILE_QUERY = "(max-width: 599px)";
export const TABLET_QUERY = "(min-width: 600px) and (max-width: 899px)";
export const SMALL_SCREEN_QUERY = "(max-width: 899px)";

export function useMediaQuery(query: string): boolean {
  const [matches, setMatches] = useState(() => window.matchMedia(query).matches);
  useEffect(() => {
    const list = window.matchMedia(query);
    const changed = () => setMatches(list.matches);
    changed();
    list.addEventListener("change", changed);
    return () => list.removeEventListener("change", changed);
  }, [query]);
  return matches;
}

// Each pill button, tray recording entry and recording shortcut becomes
// the recording page's pending action, and the recording page is shown:
// they act from any page, also with the main window hidden. The window's
// visibility, as the program reports it, goes to the store.
export function useFloatingPillBridge(): void {
  const navigate = useNavigate();
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    let ended = false;
    const stops: (() => void)[] = [];
    const keep = (stop: () => void) => (ended ? stop() : stops.push(stop));
    const failed = (error: unknown) => pageLogger.warn("[RootLayout] pill listen failed:", error);
    const request = (action: RecordingRequest) => {
      recordingUiStore.getState().setPendingPillAction(action);
      void navigate("/");
    };
    for (const name of Object.keys(PILL_EVENTS) as PillEventName[]) {
      onFloatingPillEvent(name, () => request(PILL_EVENTS[name])).then(keep, failed);
    }
    for (const name of Object.keys(TRAY_AND_SHORTCUT_EVENTS) as TrayOrShortcutEventName[]) {
      onTrayOrShortcutEvent(name, () => request(TRAY_AND_SHORTCUT_EVENTS[name])).then(keep, failed);
    }
    onMainWindowShownOrHidden((hidden) => recordingUiStore.getState().setMainWindowHidden(hidden)).then((both) => both.forEach(keep), failed);
    return () => {
      ended = true;
      for (const stop of stops) stop();
    };
  }, [navigate]);
}

export function useLeaveQuestionWhileUploading(uploading: boolean): void {
  useEffect(() => {
    if (!uploading) return undefined;
    const ask = (event: BeforeUnloadEvent) => {
      if (!navigator.onLine) return undefined;
      // The browser asks in its own words; the text is for those that show it.
      event.preventDefault();
      return frameTexts.uploadGuard.leave;
    };
    window.addEventListener("beforeunload", ask);
    return () => window.removeEventListener("beforeunload", ask);
  }, [uploading]);
}

export function useCacheSizeCheck(userId: string | number | null): void {
  useEffect(() => {
    if (userId === null) return undefined;
    const timer = setTimeout(() => {
      void checkCacheSize({
        size: idbStorageSize,
        evict: (days) => useDataStore.getState().evictOldTranscripts(days),
        log: pageLogger,
      });
    }, CACHE_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [userId]);
}

declare global {
  interface Window {
    resetOnboarding?: (userId?: string | number | null) => void;
    resetQuestionnaire?: (userId?: string | number | null) => void;
  }
}

export function useResetOnboarding(): void {
  useEffect(() => {
    window.resetOnboarding = (userId) => resetOnboarding(userId);
    // Forgets that the user completed the questionnaire, and loads the page again.
    window.resetQuestionnaire = (userId) => {
      try {
        localStorage.removeItem(completedKey(userId));
      } catch {
        // nothing kept
      }
      window.location.reload();
    };
    return () => {
      delete window.resetOnboarding;
      delete window.resetQuestionnaire;
    };
  }, []);
}
