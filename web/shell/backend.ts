// The page's own backend client and session, wired together once: the
// client asks the session for its token, refresh and check; the session
// calls the backend through the client.

import { createBackendApi } from "./backendApi";
import { checkOnlineNow } from "./onlineStatus";
import { getSessionToken, setSessionToken } from "./session";
import { createSessionCheck } from "./sessionCheck";
import { settings } from "./settings";
import { forcedSignOut, setSignOutHooks } from "./signOut";
import { createTokenRefresh } from "./tokenRefresh";

export const API_BASE_URL = settings.backendBaseUrl;

export const backendApi = createBackendApi(API_BASE_URL, {
  token: getSessionToken,
  tryRefresh: () => tokenRefresh.tryRefresh(),
  verify: () => sessionCheck.verify(),
});

export const sessionCheck = createSessionCheck({
  api: backendApi,
  token: getSessionToken,
  online: checkOnlineNow,
  signOut: () => forcedSignOut(),
});

export const tokenRefresh = createTokenRefresh({
  api: backendApi,
  token: getSessionToken,
  store: setSessionToken,
  forgetCheck: () => sessionCheck.forget(),
});

export const verifyTokenValidity = (): Promise<boolean> => sessionCheck.verify();
export const tryRefreshToken = (): Promise<boolean> => tokenRefresh.tryRefresh();
export const invalidateTokenCache = (): void => sessionCheck.forget();
export const initTokenRefresh = (): void => tokenRefresh.init();

setSignOutHooks({
  forgetSession() {
    tokenRefresh.cancel();
    sessionCheck.forget();
  },
  closeEvents: () => import("./useServerEvents").then((events) => events.invalidateSseConnection()),
});
