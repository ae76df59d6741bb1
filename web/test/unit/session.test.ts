import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { NetworkConnectionError, type BackendApi } from "../../shell/backendApi";
import { getSessionToken, primeTokenCache, resetSessionForTests, setSessionToken, SIGNED_OUT_KEY } from "../../shell/session";
import { createSessionCheck } from "../../shell/sessionCheck";
import { forcedSignOut, logoutUser } from "../../shell/signOut";
import { createTokenRefresh, MAX_TIMER_MS } from "../../shell/tokenRefresh";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";
import { refusal } from "./support/refusals";

let bridge: InstalledBridge;
beforeEach(() => {
  localStorage.clear();
  resetSessionForTests();
  bridge = installMockBridge();
});
afterEach(() => {
  vi.useRealTimers();
  removeMockBridge();
});

function fakeApi(answer: (method: string, path: string) => Promise<unknown>) {
  const calls: string[] = [];
  const ask = (method: string) => (path: string) => {
    calls.push(`${method} ${path}`);
    return answer(method, path);
  };
  const api = { baseUrl: "", get: ask("GET"), post: ask("POST"), put: ask("PUT"), patch: ask("PATCH"), delete: ask("DELETE") } as unknown as BackendApi;
  return { api, calls };
}

const HOUR = 3_600;

it.each([
  ["issue", 0, 2_700_000],
  ["1,000 s after issue", 1_000_000, 1_700_000],
  ["3,000 s after issue", 3_000_000, 0],
  ["3,700 s after issue", 3_700_000, null],
])("a token of 3,600 s, at %s: refresh due in %s ms (null: none)", async (_name, elapsedMs, dueMs) => {
  vi.useFakeTimers({ now: 10_000_000 });
  localStorage.setItem("token_issued_at", String(10_000_000 - elapsedMs));
  localStorage.setItem("token_expires_in", String(HOUR));
  const { api, calls } = fakeApi(() => Promise.resolve({}));
  const refresh = createTokenRefresh({ api, token: () => "t", store: () => Promise.resolve(), forgetCheck: () => undefined });
  refresh.init();
  await vi.advanceTimersByTimeAsync(0);
  if (dueMs === null) {
    await vi.advanceTimersByTimeAsync(10 * HOUR * 1000);
    expect(calls).toEqual([]);
    return;
  }
  if (dueMs > 0) {
    await vi.advanceTimersByTimeAsync(dueMs - 1);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
  }
  expect(calls).toEqual(["POST /auth/refresh-token"]);
});

it("a refreshed token is stored with its lifetime and schedules the next refresh", async () => {
  vi.useFakeTimers({ now: 0 });
  let token = "t0";
  let n = 0;
  const { api, calls } = fakeApi(() => Promise.resolve({ access_token: `t${String(++n)}`, expires_in: 100 }));
  const forgetCheck = vi.fn();
  const refresh = createTokenRefresh({
    api,
    token: () => token,
    store: (value) => {
      token = value;
      return Promise.resolve();
    },
    forgetCheck,
  });
  refresh.schedule(HOUR);
  await vi.advanceTimersByTimeAsync(2_700_000);
  expect(token).toBe("t1");
  await vi.advanceTimersByTimeAsync(75_000);
  expect(token).toBe("t2");
  expect(calls).toHaveLength(2);
  expect(forgetCheck).toHaveBeenCalledTimes(2);
  refresh.cancel();
  await vi.advanceTimersByTimeAsync(HOUR * 1000);
  expect(calls).toHaveLength(2);
});

it.each([
  ["40 days", 40 * 24 * HOUR],
  ["a year", 365 * 24 * HOUR],
])("a lifetime of %s refreshes at three quarters of it, not at once, with no timer beyond what timers can wait", async (_name, lifetime) => {
  vi.useFakeTimers({ now: 0 });
  const delays: number[] = [];
  const realSetTimeout = globalThis.setTimeout;
  const spy = vi.spyOn(globalThis, "setTimeout").mockImplementation((handler: () => void, delay?: number) => {
    delays.push(delay ?? 0);
    return realSetTimeout(handler, delay);
  });
  const { api, calls } = fakeApi(() => Promise.resolve({}));
  const refresh = createTokenRefresh({ api, token: () => "t", store: () => Promise.resolve(), forgetCheck: () => undefined });
  refresh.schedule(lifetime);
  const dueMs = lifetime * 750;
  await vi.advanceTimersByTimeAsync(1_000);
  expect(calls).toEqual([]);
  await vi.advanceTimersByTimeAsync(dueMs - 1_001);
  expect(calls).toEqual([]);
  await vi.advanceTimersByTimeAsync(1);
  expect(calls).toEqual(["POST /auth/refresh-token"]);
  expect(Math.max(...delays)).toBeLessThanOrEqual(MAX_TIMER_MS);
  refresh.cancel();
  spy.mockRestore();
});

it("a token stored with a lifetime records it; without one leaves the keys", async () => {
  await setSessionToken("a", 3600, () => 42);
  expect([localStorage.getItem("token_issued_at"), localStorage.getItem("token_expires_in")]).toEqual(["42", "3600"]);
  await setSessionToken("b");
  expect(localStorage.getItem("token_expires_in")).toBe("3600");
  expect(bridge.desktop.calls.filter((c) => c.cmd.startsWith("se")).map((c) => [c.cmd, c.args])).toEqual([
    ["secure_set", { key: "auth_token", value: "a" }],
    ["set_active_user_token", { token: "a" }],
    ["secure_set", { key: "auth_token", value: "b" }],
    ["set_active_user_token", { token: "b" }],
  ]);
  expect(localStorage.getItem("auth_token")).toBeNull();
});

it("priming reads the store, hands the token over and drops a localStorage copy unread", async () => {
  localStorage.setItem("auth_token", "legacy");
  bridge.desktop.answer("secure_get", () => null);
  await primeTokenCache();
  await primeTokenCache();
  expect(getSessionToken()).toBeNull();
  expect(localStorage.getItem("auth_token")).toBeNull();
  expect(bridge.desktop.callsOf("secure_get")).toHaveLength(1);
  expect(bridge.desktop.callsOf("secure_set")).toEqual([]);
  expect(bridge.desktop.callsOf("set_active_user_token").map((c) => c.args)).toEqual([{ token: null }]);
});

it("a sign-out whose store delete hangs still ends signed out after the reload; the next sign-in clears the mark", async () => {
  vi.useFakeTimers();
  bridge.desktop.answer("secure_get", () => "t-stored");
  bridge.desktop.answer("secure_delete", () => new Promise(() => undefined));
  await primeTokenCache();
  expect(getSessionToken()).toBe("t-stored");
  const out = logoutUser();
  await vi.advanceTimersByTimeAsync(2_000);
  await out;
  expect(localStorage.getItem(SIGNED_OUT_KEY)).toBe("1");
  // The reload: a new page primes again.
  resetSessionForTests();
  const primed = primeTokenCache();
  await vi.advanceTimersByTimeAsync(2_000);
  await primed;
  expect(getSessionToken()).toBeNull();
  expect(bridge.desktop.callsOf("secure_delete")).toHaveLength(2);
  expect(bridge.desktop.callsOf("set_active_user_token").map((c) => c.args.token)).toEqual(["t-stored", null, null]);
  await setSessionToken("t-new");
  expect(localStorage.getItem(SIGNED_OUT_KEY)).toBeNull();
});

function check(options: { online?: () => Promise<boolean>; me?: () => Promise<unknown>; token?: string | null; now?: () => number } = {}) {
  const { api, calls } = fakeApi(options.me ?? (() => Promise.resolve({ id: 1 })));
  const signOut = vi.fn();
  const session = createSessionCheck({
    api,
    token: () => (options.token === undefined ? "t" : options.token),
    online: options.online ?? (() => Promise.resolve(true)),
    signOut,
    now: options.now,
    browserOnline: () => true,
  });
  return { session, calls, signOut };
}

it("offline, the session is presumed valid without a request", async () => {
  const { session, calls } = check({ online: () => Promise.resolve(false) });
  await expect(session.verify()).resolves.toBe(true);
  expect(calls).toEqual([]);
});

it("concurrent checks share one request, and a success is kept 30 s", async () => {
  let now = 0;
  const { session, calls } = check({ now: () => now });
  await expect(Promise.all([session.verify(), session.verify()])).resolves.toEqual([true, true]);
  now = 29_999;
  await session.verify();
  expect(calls).toEqual(["GET /auth/me"]);
  now = 30_000;
  await session.verify();
  expect(calls).toHaveLength(2);
});

it.each([
  ["a 401 refusal", () => refusal(401, "x"), false],
  ["a body saying not authenticated", () => refusal(401, { detail: "Not authenticated" }), false],
  ["a network failure", () => new NetworkConnectionError(), true],
  ["an abort", () => new DOMException("x", "AbortError"), true],
  ["a 500", () => refusal(500, "boom"), true],
])("a check answered with %s is valid: %s", async (_name, failure, valid) => {
  const given = await failure();
  const { session, signOut } = check({ me: () => Promise.reject(given as Error) });
  await expect(session.verify()).resolves.toBe(valid);
  expect(signOut).toHaveBeenCalledTimes(valid ? 0 : 1);
});

it("without a token the check answers false at once", async () => {
  const { session, calls } = check({ token: null });
  await expect(session.verify()).resolves.toBe(false);
  expect(calls).toEqual([]);
});

it.each([
  ["/meetings", ["/auth"]],
  ["/auth", []],
])("a forced sign-out on %s marks the sign-out before leaving for %j", (pathname, assigned) => {
  const went: string[] = [];
  forcedSignOut({ pathname, assign: (to: string | URL) => went.push(String(to)) });
  expect(localStorage.getItem(SIGNED_OUT_KEY)).toBe("1");
  expect(went).toEqual(assigned);
});
