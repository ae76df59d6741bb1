// The session token as the boot primes it: read once from the program's
// credential store before the first render. The sign-in itself comes later.

import { invoke } from "../platform/bridge";
import { pageLogger } from "./pageLogger";

const TOKEN_KEY = "auth_token";
let token: string | null = null;
let primed: Promise<void> | null = null;

export function getSessionToken(): string | null {
  return token;
}

export async function setSessionToken(value: string): Promise<void> {
  token = value;
  await invoke("secure_set", { key: TOKEN_KEY, value });
  await invoke("set_active_user_token", { token: value });
}

// At most once per page.
export function primeTokenCache(): Promise<void> {
  primed ??= (async () => {
    try {
      token = await invoke("secure_get", { key: TOKEN_KEY });
    } catch {
      pageLogger.warn(`[secureStorage] secure_get('${TOKEN_KEY}') failed`);
      token = null;
    }
    if (token) {
      try {
        localStorage.removeItem(TOKEN_KEY);
      } catch {
        // nothing to remove
      }
    }
  })();
  return primed;
}
