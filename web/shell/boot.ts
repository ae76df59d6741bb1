// The page's start, in every window that loads it. The module-level steps
// run first, then the boot routine: the pill window draws the pill alone;
// the main window primes the session, renders the application and, after
// the first paint, installs the desktop hooks and schedules the pill.

import { invoke, listen } from "../platform/bridge";
import { branches } from "../platform/branches";
import { backendApi, initTokenRefresh } from "./backend";
import { installCrashReporter } from "./crashReporter";
import { installDeepLinkSources, type Navigate } from "./deepLinks";
import { installFetchDiversion } from "./fetchDiversion";
import { installMeetingNotifications } from "./meetingNotifications";
import { pageLogger } from "./pageLogger";
import { primeTokenCache, setSessionToken } from "./session";
import { startupMark } from "./startupMarks";
import { clearLegacyDebugList, guardDataStoreSize, resetSessionOnFirstLoad, SESSION_FLAG } from "./storageReset";

// "#floating" or "#/floating".
export function isPillLocation(hash: string): boolean {
  return hash.replace(/^#/, "").replace(/^\//, "") === "floating";
}

export interface BootParts {
  // Draws the pill alone into the root element.
  renderPill(): Promise<void>;
  // Draws the whole application with its router into the root element.
  renderApp(): void;
  // The router's navigate, for the deep links.
  navigate: Navigate;
  // Colour scheme and theme (the settings' own module, later).
  applyTheme?(): void;
}

// Steps that run at module load. The pill window keeps its session and does
// not take the sign-in callback: events reach every window, and the whole
// application would load into the pill.
export function runModuleSteps(pill: boolean): void {
  installFetchDiversion();
  clearLegacyDebugList();
  guardDataStoreSize();
  if (pill) return;
  installCrashReporter((body) => backendApi.post("/api/recordings/client-incident", body));
  resetSessionOnFirstLoad();
  listen("oauth-callback", ({ payload }) => {
    if (typeof payload !== "string" || !payload) return;
    setSessionToken(payload)
      .then(() => {
        sessionStorage.removeItem(SESSION_FLAG);
        window.location.replace("/");
      })
      .catch((error: unknown) => pageLogger.error("[OAuth] Erreur stockage token:", error));
  }).catch(() => undefined);
}

function whenIdle(run: () => void): void {
  if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(run);
  else window.setTimeout(run, 100);
}

let hooksInstalled = false;

async function installDesktopHooks(navigate: Navigate): Promise<void> {
  if (hooksInstalled) return;
  hooksInstalled = true;
  await installDeepLinkSources(navigate);
  await installMeetingNotifications();
  // The banner of the frame makes its own checks; this one's answer is not used.
  void import("./updates").then(({ checkForUpdates }) => checkForUpdates()).catch(() => undefined);
}

function schedulePillAutoOpen(): void {
  window.setTimeout(() => {
    invoke("get_desktop_preferences")
      .then((preferences) => (preferences.floating_pill_enabled ? invoke("open_floating_pill_cmd") : null))
      .catch(() => undefined);
  }, branches.pillAutoOpenDelayMs);
}

export async function boot(parts: BootParts): Promise<void> {
  startupMark("frontend_bootstrap_start");
  if (isPillLocation(window.location.hash)) {
    await parts.renderPill();
    return;
  }
  parts.applyTheme?.();
  await primeTokenCache();
  startupMark("token_cache_primed");
  initTokenRefresh();
  if (!branches.hooksAfterFirstPaint) void installDesktopHooks(parts.navigate);
  startupMark("react_render_start");
  parts.renderApp();
  whenIdle(() => {
    startupMark("react_first_paint");
    if (branches.hooksAfterFirstPaint) void installDesktopHooks(parts.navigate);
    if (branches.pillAutoOpen) schedulePillAutoOpen();
  });
}
