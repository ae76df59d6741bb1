// The session token's refresh: scheduled at three quarters of its
// lifetime, run at once at boot when that moment has passed, and shared by
// every caller that finds the session refused while one runs.

import type { BackendApi } from "./backendApi";
import { EXPIRES_IN_KEY, ISSUED_AT_KEY } from "./session";

export const REFRESH_SHARE_WAIT_MS = 2_000;

interface TokenAnswer {
  access_token?: unknown;
  expires_in?: unknown;
}

export interface RefreshParts {
  api: BackendApi;
  token(): string | null;
  store(token: string, lifetimeSeconds?: number): Promise<void>;
  // The session check's memory, forgotten after a refresh.
  forgetCheck(): void;
  now?: () => number;
  storage?: Storage;
}

export interface TokenRefresh {
  // A token with lifetime L was stored: refresh 0.75 × L seconds from now.
  schedule(lifetimeSeconds: number): void;
  // At boot, from the lifetime keys.
  init(): void;
  cancel(): void;
  // Answers whether a token is held once the refresh (its own or one
  // already running, waited for at most 2 s) is over.
  tryRefresh(): Promise<boolean>;
}

export const MAX_TIMER_MS = 2 ** 31 - 1;

function readNumber(storage: Storage, key: string): number | null {
  const text = storage.getItem(key);
  if (text === null) return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

export function createTokenRefresh(parts: RefreshParts): TokenRefresh {
  const now = parts.now ?? Date.now;
  const storage = () => parts.storage ?? localStorage;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let running: Promise<void> | null = null;

  function cancel(): void {
    clearTimeout(timer);
    timer = undefined;
  }

  // A timer runs a delay above 2^31 − 1 ms at once: a long lifetime is
  // waited for in steps of at most that, until its time has come.
  function after(seconds: number): void {
    cancel();
    const due = now() + seconds * 1000;
    const arm = () => {
      const left = due - now();
      timer = left > MAX_TIMER_MS ? setTimeout(arm, MAX_TIMER_MS) : setTimeout(() => void refresh(), Math.max(0, left));
    };
    arm();
  }

  async function stored(answer: TokenAnswer): Promise<void> {
    if (typeof answer.access_token !== "string" || !answer.access_token) return;
    const lifetime = typeof answer.expires_in === "number" ? answer.expires_in : undefined;
    await parts.store(answer.access_token, lifetime);
    if (lifetime !== undefined) after(0.75 * lifetime);
    parts.forgetCheck();
  }

  function refresh(): Promise<void> {
    if (running || !parts.token()) return running ?? Promise.resolve();
    running = parts.api
      .post<TokenAnswer>("/auth/refresh-token", undefined, false, true, { ignoreError: true })
      .then(stored)
      .catch(() => undefined)
      .finally(() => {
        running = null;
      });
    return running;
  }

  return {
    schedule: (lifetimeSeconds) => after(0.75 * lifetimeSeconds),
    cancel,
    init() {
      if (!parts.token()) return;
      const issued = readNumber(storage(), ISSUED_AT_KEY);
      const lifetime = readNumber(storage(), EXPIRES_IN_KEY);
      if (issued === null || lifetime === null) return;
      const elapsed = (now() - issued) / 1000;
      if (lifetime - elapsed <= 0) return;
      if (elapsed >= 0.75 * lifetime) void refresh();
      else after(0.75 * lifetime - elapsed);
    },
    async tryRefresh() {
      if (!parts.token()) return false;
      if (running) {
        await Promise.race([running, new Promise((resolve) => setTimeout(resolve, REFRESH_SHARE_WAIT_MS))]);
      } else {
        await refresh();
      }
      return parts.token() !== null;
    },
  };
}
