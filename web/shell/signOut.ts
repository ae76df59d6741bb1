// The sign-out: the signed-out mark first (so that a reload that comes
// before the rest still ends signed out), then the token forgotten here and
// on the native side, the event stream closed, the legacy cache removed,
// the client data store emptied, and the credential store's entry deleted
// (waited for at most 2 s).

import { pageLogger } from "./pageLogger";
import { clearSessionToken, deleteStoredToken, markSignedOut, within } from "./session";

export interface SignOutHooks {
  // The refresh cancelled and the session check's memory forgotten.
  forgetSession(): void;
  // The server-event connection torn down.
  closeEvents(): Promise<void>;
}

let hooks: SignOutHooks = { forgetSession: () => undefined, closeEvents: () => Promise.resolve() };

export function setSignOutHooks(given: SignOutHooks): void {
  hooks = given;
}

// The client data store lives above this layer: the composition root hands
// over its reset, which resolves once the emptied record is written. The
// sign-out waits for it at most 2 s.
export const DATA_RESET_BOUND_MS = 2_000;

let resetData: () => Promise<void> = () => Promise.resolve();

export function setSignOutDataReset(reset: () => Promise<void>): void {
  resetData = reset;
}

async function resetDataStore(): Promise<void> {
  const reset = (async () => resetData())().catch((error: unknown) => {
    pageLogger.warn("[authService] dataStore reset failed:", error);
  });
  await within(DATA_RESET_BOUND_MS, reset);
}

export async function logoutUser(): Promise<void> {
  markSignedOut();
  hooks.forgetSession();
  await clearSessionToken();
  await hooks.closeEvents().catch(() => undefined);
  try {
    localStorage.removeItem("meeting-transcriber-meetings-cache");
  } catch {
    // nothing to remove
  }
  await resetDataStore();
  await deleteStoredToken();
}

// A refused session: sign out without waiting, and leave for "/auth" as a
// new document unless already there.
// logoutUser writes the mark and forgets the session before its first wait,
// so the new document never sees the session held.
export function forcedSignOut(location: Pick<Location, "pathname" | "assign"> = window.location): void {
  void logoutUser();
  if (!location.pathname.startsWith("/auth")) location.assign("/auth");
}
