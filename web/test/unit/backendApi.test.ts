import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { BackendRefusal, createBackendApi, NetworkConnectionError, refusalDetail, refusalOf, refusalReason, refusalStatus, type SessionHooks } from "../../shell/backendApi";
import { createTokenRefresh } from "../../shell/tokenRefresh";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";

const BASE = "https://api.example.test";

interface Sent {
  url: string;
  init: RequestInit;
}

function backend(replies: (() => Response | Promise<Response>)[], session: Partial<SessionHooks> = {}) {
  const sent: Sent[] = [];
  const hooks: SessionHooks = {
    token: () => "t-1",
    tryRefresh: vi.fn(() => Promise.resolve(true)),
    verify: vi.fn(() => Promise.resolve(true)),
    ...session,
  };
  const send = (url: string, init: RequestInit) => {
    sent.push({ url, init });
    const next = replies.shift();
    if (!next) throw new Error("no more replies");
    return Promise.resolve(next());
  };
  return { api: createBackendApi(BASE, hooks, send), sent, hooks };
}

const reply = (status: number, body: string | null, type?: string) => () => new Response(body, { status, headers: type ? { "Content-Type": type } : {} });

beforeEach(() => {
  installMockBridge();
});
afterEach(() => {
  vi.useRealTimers();
  removeMockBridge();
});

it.each([
  ["204", reply(204, null), {}],
  ["json", reply(200, '{"a":1}', "application/json; charset=utf-8"), { a: 1 }],
  ["empty json", reply(200, "", "application/json"), {}],
  ["text ok", reply(200, "ok", "text/plain"), "ok"],
  ["text holding a list", reply(200, "[1,2]", "text/plain"), [1, 2]],
])("a %s reply answers its value", async (_name, given, answer) => {
  const { api } = backend([given]);
  await expect(api.get("/x")).resolves.toEqual(answer);
});

it("an empty JSON reply logs its warning", async () => {
  const { api } = backend([reply(200, "", "application/json")]);
  const { desktop } = installMockBridge();
  await api.get("/x");
  expect(desktop.callsOf("log_write").map((call) => call.args.message)).toEqual(["Response was empty or not valid JSON"]);
});

it.each([
  ["a JSON refusal", reply(500, '{"detail":"x"}', "application/json"), { status: 500, detail: "x", body: { detail: "x" }, message: "x" }],
  ["a JSON refusal whose detail is a list", reply(422, '{"detail":[{"msg":"m"}],"code":7}', "application/json"), { status: 422, detail: [{ msg: "m" }], code: 7, message: "" }],
  ["a JSON refusal with a message only", reply(409, '{"message":"déjà pris"}', "application/json"), { status: 409, detail: undefined, message: "déjà pris" }],
  ["a text refusal", reply(500, "boom", "text/plain"), { status: 500, body: "boom", detail: undefined, message: "Request failed with status 500: boom" }],
  ["a 404 with nothing", reply(404, ""), { status: 404, body: "", message: "Request failed with status 404: " }],
])("%s rejects with its status, detail and body", async (_name, given, rejection) => {
  const { api, hooks } = backend([given]);
  const caught: unknown = await api.get("/x").catch((error: unknown) => error);
  expect(caught).toBeInstanceOf(BackendRefusal);
  expect(caught).toMatchObject(rejection);
  expect(hooks.tryRefresh).not.toHaveBeenCalled();
});

it.each([
  ["a text detail", { detail: "Déjà membre" }, 409, "Déjà membre", "Déjà membre"],
  ["a list detail", { detail: [{ msg: "champ requis" }] }, 422, null, "repli"],
  ["an empty detail", { detail: "" }, 400, null, "repli"],
])("the refusal helpers read %s", async (_name, body, status, detail, reason) => {
  const refusal = await refusalOf(new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } }));
  expect([refusalStatus(refusal), refusalDetail(refusal), refusalReason(refusal, "repli")]).toEqual([status, detail, reason]);
});

it("a failure that is no refusal has no status and no detail", () => {
  expect([refusalStatus(new NetworkConnectionError()), refusalDetail(new NetworkConnectionError()), refusalReason(new Error("x"), "repli")]).toEqual([null, null, "repli"]);
});

it("an unreadable refused body rejects with the status alone", async () => {
  const broken = new ReadableStream({ start: (controller) => controller.error(new Error("cut")) });
  const { api } = backend([() => new Response(broken, { status: 502 })]);
  await expect(api.get("/x")).rejects.toMatchObject({ status: 502, message: "Request failed with status 502" });
});

it.each([
  ["a sign-in", "/auth/login/json", false, true],
  ["a quiet request", "/x", true, true],
  ["an unauthenticated call", "/x", false, false],
])("a 401 to %s rejects with the body, without a refresh", async (_name, path, quiet, authenticated) => {
  const { api, hooks, sent } = backend([reply(401, '{"detail":"no"}', "application/json")]);
  await expect(api.get(path, authenticated, { ignoreError: quiet })).rejects.toMatchObject({ status: 401, detail: "no" });
  expect(hooks.tryRefresh).not.toHaveBeenCalled();
  expect(hooks.verify).not.toHaveBeenCalled();
  expect(sent).toHaveLength(1);
});

it("a 401, a refresh and a 200 answer the retry's reply: two requests, one refresh", async () => {
  let token = "old";
  const { api, hooks, sent } = backend([reply(401, "{}", "application/json"), reply(200, '{"n":2}', "application/json")], {
    token: () => token,
    tryRefresh: vi.fn(() => {
      token = "new";
      return Promise.resolve(true);
    }),
  });
  await expect(api.post("/x", { a: 1 })).resolves.toEqual({ n: 2 });
  expect(hooks.tryRefresh).toHaveBeenCalledTimes(1);
  expect(sent.map((s) => [s.init.method, (s.init.headers as Record<string, string>).Authorization, s.init.body])).toEqual([
    ["POST", "Bearer old", '{"a":1}'],
    ["POST", "Bearer new", '{"a":1}'],
  ]);
});

it.each([
  ["the retry is refused too", [reply(401, "{}"), reply(401, "{}")], true],
  ["the refresh answers no token", [reply(403, "{}")], false],
])("when %s and the check fails: Not authenticated", async (_name, replies, refreshed) => {
  const { api, hooks } = backend(replies, {
    tryRefresh: vi.fn(() => Promise.resolve(refreshed)),
    verify: vi.fn(() => Promise.resolve(false)),
  });
  await expect(api.get("/x")).rejects.toEqual(new Error("Not authenticated"));
  expect(hooks.verify).toHaveBeenCalledTimes(1);
});

it("a refused retry with the session still valid rejects with the retry's body", async () => {
  const { api } = backend([reply(401, '{"detail":"a"}'), reply(403, '{"detail":"b"}')]);
  await expect(api.get("/x")).rejects.toMatchObject({ status: 403, detail: "b" });
});

it("a failed refresh is logged, then the session check decides", async () => {
  const { desktop } = installMockBridge();
  const { api } = backend([reply(401, '{"detail":"a"}')], {
    tryRefresh: () => Promise.reject(new Error("down")),
    verify: () => Promise.resolve(false),
  });
  await expect(api.get("/x")).rejects.toEqual(new Error("Not authenticated"));
  expect(desktop.callsOf("log_write").map((call) => call.args.message)).toEqual(["Refresh+retry échoué: Error: down"]);
});

it.each([
  ["the web view's fetch", new TypeError("Failed to fetch"), new NetworkConnectionError()],
  ["the program's plug-in", "error sending request for url", new NetworkConnectionError()],
  ["an abort", new DOMException("aborted", "AbortError"), new DOMException("aborted", "AbortError")],
])("a transport failure of %s reaches the caller as its form", async (_name, failure, rejection) => {
  const { api } = backend([() => Promise.reject(failure as Error)]);
  const caught: unknown = await api.get("/x").catch((error: unknown) => error);
  expect(caught).toEqual(rejection);
  expect((caught as Error).name).toBe((rejection as Error).name);
});

it("a transport failure that says 401 checks the session", async () => {
  const { api } = backend([() => Promise.reject(new Error("status 401"))], { verify: () => Promise.resolve(false) });
  await expect(api.get("/x")).rejects.toEqual(new Error("Not authenticated"));
});

it.each([
  ["no body", undefined, false, undefined, undefined],
  ["false", false, false, undefined, undefined],
  ["zero", 0, false, undefined, undefined],
  ["empty text", "", false, undefined, undefined],
  ["an empty object", {}, false, "{}", "application/json"],
  ["a form marked as such", new FormData(), true, "form", undefined],
  ["a form", new FormData(), false, "form", undefined],
])("a body of %s", async (_name, body, isFormData, sentBody, contentType) => {
  const { api, sent } = backend([reply(204, null)]);
  await api.post("/x", body, isFormData);
  const init = sent[0]?.init;
  expect(init?.body instanceof FormData ? "form" : init?.body).toBe(sentBody);
  expect((init?.headers as Record<string, string>)["Content-Type"]).toBe(contentType);
});

it("every request names the client and forbids caching; the token goes only where asked", async () => {
  const { api, sent } = backend([reply(204, null), reply(204, null)]);
  await api.get("/a?b=1");
  await api.delete("/c", false, { cache: "reload" });
  expect(sent.map((s) => [s.url, s.init.headers, s.init.cache])).toEqual([
    [`${BASE}/a?b=1`, { "X-Client": "desktop", Authorization: "Bearer t-1", "Cache-Control": "no-cache, no-store, must-revalidate", Pragma: "no-cache" }, "no-store"],
    [`${BASE}/c`, { "X-Client": "desktop", "Cache-Control": "no-cache, no-store, must-revalidate", Pragma: "no-cache" }, "reload"],
  ]);
});

// A send that never answers, unless its signal aborts.
function hanging(): (url: string, init: RequestInit) => Promise<Response> {
  return (_url, init) =>
    new Promise((_resolve, reject) => {
      init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
    });
}

it.each([
  ["the default", {}, 20_000],
  ["a longer one", { timeout: 60_000 }, 60_000],
])("a request that hangs is aborted after %s time-out", async (_name, options, ms) => {
  vi.useFakeTimers();
  const api = createBackendApi(BASE, { token: () => null, tryRefresh: () => Promise.resolve(false), verify: () => Promise.resolve(true) }, hanging());
  const settled = vi.fn();
  api.get("/x", true, options).catch(settled);
  await vi.advanceTimersByTimeAsync(ms - 1);
  expect(settled).not.toHaveBeenCalled();
  await vi.advanceTimersByTimeAsync(1);
  expect((settled.mock.calls[0]?.[0] as Error).name).toBe("AbortError");
});

it("time-out 0 waits forever; a caller's signal replaces the time-out", async () => {
  vi.useFakeTimers();
  const api = createBackendApi(BASE, { token: () => null, tryRefresh: () => Promise.resolve(false), verify: () => Promise.resolve(true) }, hanging());
  const zero = vi.fn();
  const own = vi.fn();
  const controller = new AbortController();
  api.get("/x", true, { timeout: 0 }).catch(zero);
  api.get("/y", true, { signal: controller.signal }).catch(own);
  await vi.advanceTimersByTimeAsync(120_000);
  expect(zero).not.toHaveBeenCalled();
  expect(own).not.toHaveBeenCalled();
  controller.abort();
  await vi.advanceTimersByTimeAsync(0);
  expect(own).toHaveBeenCalledTimes(1);
  expect(vi.getTimerCount()).toBe(0);
});

it("the time-out ends with the reply's head: reading the body is not bounded", async () => {
  vi.useFakeTimers();
  let push: ((text: string) => void) | undefined;
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      push = (text) => {
        controller.enqueue(new TextEncoder().encode(text));
        controller.close();
      };
    },
  });
  let signal: AbortSignal | undefined;
  const api = createBackendApi(BASE, { token: () => null, tryRefresh: () => Promise.resolve(false), verify: () => Promise.resolve(true) }, (_url, init) => {
    signal = init.signal ?? undefined;
    return Promise.resolve(new Response(body, { status: 200, headers: { "Content-Type": "text/plain" } }));
  });
  const answer = api.get("/slow");
  await vi.advanceTimersByTimeAsync(0);
  expect(vi.getTimerCount()).toBe(0);
  await vi.advanceTimersByTimeAsync(60_000);
  push?.("late");
  await expect(answer).resolves.toBe("late");
  expect(signal?.aborted).toBe(false);
});

it("three calls refused at the same moment share one refresh, then each retries once", async () => {
  let token = "old";
  let refreshes = 0;
  const requests: string[] = [];
  const send = (url: string, init: RequestInit): Promise<Response> => {
    const bearer = (init.headers as Record<string, string>).Authorization ?? "";
    requests.push(`${url.slice(BASE.length)} ${bearer}`);
    if (url.endsWith("/auth/refresh-token")) {
      refreshes += 1;
      return new Promise((resolve) => setTimeout(() => resolve(new Response('{"access_token":"new","expires_in":3600}', { headers: { "Content-Type": "application/json" } })), 50));
    }
    return Promise.resolve(bearer === "Bearer new" ? new Response('"ok"', { headers: { "Content-Type": "application/json" } }) : new Response("{}", { status: 401 }));
  };
  vi.useFakeTimers();
  const hooks: SessionHooks = { token: () => token, tryRefresh: () => refresh.tryRefresh(), verify: () => Promise.resolve(true) };
  const api = createBackendApi(BASE, hooks, send);
  const refresh = createTokenRefresh({
    api,
    token: () => token,
    store: (value) => {
      token = value;
      return Promise.resolve();
    },
    forgetCheck: () => undefined,
  });
  const answers = Promise.all([api.get("/a"), api.get("/b"), api.get("/c")]);
  await vi.advanceTimersByTimeAsync(100);
  await expect(answers).resolves.toEqual(["ok", "ok", "ok"]);
  expect(refreshes).toBe(1);
  expect(requests.filter((r) => r.endsWith("Bearer new")).sort()).toEqual(["/a Bearer new", "/b Bearer new", "/c Bearer new"]);
  expect(requests).toHaveLength(7);
});
