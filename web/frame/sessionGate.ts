// The check every signed-in page passes first: the provider's way back
// (a code to exchange), an address carrying a token (refused), a sign-in
// error code, then the held session and the user it belongs to.

import type { CurrentUser } from "../shell/routeContext";
import { frameTexts as texts } from "./texts";

export interface GateNavigation {
  to: string;
  error?: string;
}

export interface GateParts {
  exchangeCode(code: string): Promise<unknown>;
  // GET "/auth/me".
  readUser(): Promise<CurrentUser>;
  verify(): Promise<boolean>;
  // A session token is held.
  hasToken(): boolean;
  // The frame is drawn already (an earlier check ended).
  drawn(): boolean;
  // The profile last read with success, if any.
  cachedUser(): CurrentUser | null;
  keepUser(user: CurrentUser): void;
  endLoading(): void;
  // Replaces the history entry: to a page, or to the bare path.
  navigate(navigation: GateNavigation): void;
  stripQuery(): void;
  logError(message: string, error: unknown): void;
  logWarning(message: string): void;
  // The browser reports no network.
  offline(): boolean;
  // Whether to go on: false once the location changed under the check.
  current(): boolean;
}

// The client's own error when the server cannot be reached, however deep
// the caller wrapped it.
export function isNetworkFailure(error: unknown): boolean {
  for (let at: unknown = error, depth = 0; at && depth < 5; depth++) {
    if (typeof at === "object" && (at as { name?: unknown }).name === "NetworkConnectionError") return true;
    at = typeof at === "object" ? (at as { cause?: unknown }).cause : undefined;
  }
  return false;
}

export async function runSessionGate(search: string, parts: GateParts): Promise<void> {
  const query = new URLSearchParams(search);
  const code = query.get("code");
  const token = query.get("token");
  const error = query.get("error");

  if (code && query.get("success") === "true") {
    try {
      await parts.exchangeCode(code);
      const user = await parts.readUser();
      if (!parts.current()) return;
      parts.keepUser(user);
      parts.endLoading();
      parts.navigate({ to: "/" });
    } catch (failure) {
      if (!parts.current()) return;
      parts.logError(texts.gate.exchangeFailedLog, failure);
      parts.stripQuery();
      parts.endLoading();
      if (isNetworkFailure(failure) || parts.offline()) return;
      parts.navigate({ to: "/auth", error: texts.gate.exchangeFailed });
    }
    return;
  }

  if (token !== null) {
    parts.logWarning(texts.gate.tokenRefusedLog);
    parts.stripQuery();
    parts.endLoading();
    parts.navigate({ to: "/auth", error: texts.gate.tokenRefused });
    return;
  }

  const errorText = error !== null && Object.hasOwn(texts.signInErrors, error) ? texts.signInErrors[error] : undefined;
  if (errorText !== undefined) {
    parts.stripQuery();
    parts.endLoading();
    parts.navigate({ to: "/auth", error: errorText });
    return;
  }

  // A held session with a profile from an earlier start draws the frame
  // at once; the check goes on behind it (a slow backend would otherwise
  // hold every page back).
  const early = parts.hasToken() && !parts.drawn() ? parts.cachedUser() : null;
  if (early) {
    parts.keepUser(early);
    parts.endLoading();
  }

  const valid = await parts.verify();
  if (!parts.current()) return;
  if (!valid) {
    parts.endLoading();
    parts.navigate({ to: "/auth" });
    return;
  }

  try {
    const user = await parts.readUser();
    if (parts.current()) parts.keepUser(user);
  } catch {
    const cached = parts.cachedUser();
    if (cached && !early && parts.current()) parts.keepUser(cached);
  }
  if (parts.current() && !early) parts.endLoading();
}
