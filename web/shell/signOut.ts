// The sign-out: the signed-out mark first (so that a reload that comes
// before the rest still ends signed out), then the token forgotten here and
// on the native side, the event stream closed, the legacy cache removed,
// and the credential store's entry deleted (waited for at most 2 s).

import { clearSessionToken, deleteStoredToken, markSignedOut } from "./session";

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
