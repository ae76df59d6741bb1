// Whether the held session is still usable: asked of "/auth/me", shared by
// concurrent callers, a success reused for 30 s. Offline, or when the
// backend cannot be reached, the session is presumed valid; a refusal signs
// the user out.

import type { BackendApi } from "./backendApi";

export const CHECK_KEPT_MS = 30_000;

export interface CheckParts {
  api: BackendApi;
  token(): string | null;
  // The online state now (the native answer when it can be had).
  online(): Promise<boolean>;
  // The forced sign-out: not waited for.
  signOut(): void;
  now?: () => number;
  browserOnline?: () => boolean;
}

export interface SessionCheck {
  verify(): Promise<boolean>;
  forget(): void;
}

const NETWORK_NAMES = ["NetworkConnectionError", "NetworkError", "AbortError"];
const NETWORK_TEXTS = ["Failed to fetch", "Network Error", "NetworkError", "ERR_NETWORK", "ERR_INTERNET_DISCONNECTED"];

function nameAndMessage(error: unknown): { name: string; message: string } {
  if (error instanceof Error || (typeof error === "object" && error !== null && "message" in error)) {
    const { name, message } = error as { name?: unknown; message?: unknown };
    return { name: typeof name === "string" ? name : "", message: typeof message === "string" ? message : "" };
  }
  return { name: "", message: typeof error === "string" ? error : "" };
}

function unreachable(error: unknown): boolean {
  const { name, message } = nameAndMessage(error);
  if (NETWORK_NAMES.includes(name)) return true;
  if (NETWORK_TEXTS.some((text) => message.includes(text))) return true;
  return message.toLowerCase().includes("network request failed");
}

function refused(error: unknown): boolean {
  const { message } = nameAndMessage(error);
  if (["401", "403", "Not authenticated"].some((text) => message.includes(text))) return true;
  if (typeof error !== "object" || error === null || error instanceof Error) return false;
  const detail = (error as { detail?: unknown }).detail;
  if (typeof detail === "string" && detail.toLowerCase().includes("not authenticated")) return true;
  const text = JSON.stringify(error);
  return text.includes("401") || text.includes("403");
}

export function createSessionCheck(parts: CheckParts): SessionCheck {
  const now = parts.now ?? Date.now;
  const browserOnline = parts.browserOnline ?? (() => navigator.onLine);
  let checkedAt: number | null = null;
  let inFlight: Promise<boolean> | null = null;

  async function check(): Promise<boolean> {
    try {
      if (!(await parts.online())) return true;
    } catch {
      if (!browserOnline()) return true;
    }
    try {
      await parts.api.get("/auth/me", true, { ignoreError: true });
      checkedAt = now();
      return true;
    } catch (error) {
      if (unreachable(error) || !browserOnline()) return true;
      if (refused(error)) {
        checkedAt = null;
        parts.signOut();
        return false;
      }
      return true;
    }
  }

  return {
    forget() {
      checkedAt = null;
    },
    verify() {
      if (!parts.token()) {
        checkedAt = null;
        return Promise.resolve(false);
      }
      if (checkedAt !== null && now() - checkedAt < CHECK_KEPT_MS) return Promise.resolve(true);
      inFlight ??= check().finally(() => {
        inFlight = null;
      });
      return inFlight;
    },
  };
}
