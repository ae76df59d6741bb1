// The session token: held in memory for the page's life (the one source of
// truth while the page lives), kept across runs in the program's credential
// store under "auth_token", and handed to the native side on every change
// (it uploads the queued recordings with it).
//
// A token is never read from or kept in localStorage. A sign-out writes the
// signed-out mark first: while it is set, priming deletes whatever token the
// store still holds, so a sign-out that could not finish its delete (a
// credential store that hangs) still ends signed out after the reload. The
// next sign-in clears the mark.

import { invoke } from "../platform/bridge";
import { pageLogger } from "./pageLogger";

export const TOKEN_KEY = "auth_token";
export const ISSUED_AT_KEY = "token_issued_at";
export const EXPIRES_IN_KEY = "token_expires_in";
export const SIGNED_OUT_KEY = "vantrel.signedOut";
export const STORE_DELETE_BOUND_MS = 2_000;

let token: string | null = null;
let primed: Promise<void> | null = null;

function quietly(step: () => void): void {
  try {
    step();
  } catch {
    // A storage that refuses is left as it is.
  }
}

export function getSessionToken(): string | null {
  return token;
}

export function isAuthenticated(): boolean {
  return token !== null;
}

async function handToNative(value: string | null): Promise<void> {
  try {
    await invoke("set_active_user_token", { token: value });
  } catch {
    pageLogger.warn("[tokenCache] set_active_user_token failed");
  }
}

// Keeps the token, waits for the store's write (its failure reaches the
// caller), records the lifetime when one is given, then hands it over.
export async function setSessionToken(value: string, lifetimeSeconds?: number, now: () => number = Date.now): Promise<void> {
  token = value;
  quietly(() => localStorage.removeItem(SIGNED_OUT_KEY));
  await invoke("secure_set", { key: TOKEN_KEY, value });
  if (typeof lifetimeSeconds === "number") {
    quietly(() => localStorage.setItem(ISSUED_AT_KEY, String(now())));
    quietly(() => localStorage.setItem(EXPIRES_IN_KEY, String(lifetimeSeconds)));
  }
  await handToNative(value);
}

// Forgets the token here and on the native side; the store's entry is the
// sign-out's to delete.
export async function clearSessionToken(): Promise<void> {
  token = null;
  quietly(() => localStorage.removeItem(ISSUED_AT_KEY));
  quietly(() => localStorage.removeItem(EXPIRES_IN_KEY));
  quietly(() => localStorage.removeItem(TOKEN_KEY));
  await handToNative(null);
}

export function markSignedOut(): void {
  quietly(() => localStorage.setItem(SIGNED_OUT_KEY, "1"));
}

function signedOutMarked(): boolean {
  try {
    return localStorage.getItem(SIGNED_OUT_KEY) !== null;
  } catch {
    return false;
  }
}

// The work's result, or undefined once `ms` have passed without one.
export function within<T>(ms: number, work: Promise<T>): Promise<T | undefined> {
  return Promise.race([work, new Promise<undefined>((resolve) => setTimeout(() => resolve(undefined), ms))]);
}

// Deletes the store's entry, waiting at most 2 s and ignoring a failure.
export async function deleteStoredToken(): Promise<void> {
  const deleted = invoke("secure_delete", { key: TOKEN_KEY }).catch(() => {
    pageLogger.warn(`[secureStorage] secure_delete('${TOKEN_KEY}') failed`);
  });
  await within(STORE_DELETE_BOUND_MS, deleted);
}

async function readStoredToken(): Promise<string | null> {
  try {
    return await invoke("secure_get", { key: TOKEN_KEY });
  } catch {
    pageLogger.warn(`[secureStorage] secure_get('${TOKEN_KEY}') failed`);
    return null;
  }
}

// At most once per page, before the first render.
export function primeTokenCache(): Promise<void> {
  primed ??= (async () => {
    quietly(() => localStorage.removeItem(TOKEN_KEY));
    if (signedOutMarked()) {
      await deleteStoredToken();
      token = null;
    } else {
      token = (await readStoredToken()) || null;
    }
    await handToNative(token);
  })();
  return primed;
}

export function resetSessionForTests(): void {
  token = null;
  primed = null;
}
