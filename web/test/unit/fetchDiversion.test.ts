import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { goesThroughProgram, installFetchDiversion, resetFetchDiversionForTests } from "../../shell/fetchDiversion";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

let bridge: InstalledBridge;
beforeEach(() => {
  bridge = installMockBridge();
  resetFetchDiversionForTests();
});
afterEach(removeMockBridge);

it.each([
  ["https://api.vantrel.app/api/meetings", true],
  ["HTTPS://API.VANTREL.APP/x", true],
  ["http://example.com/a.png", true],
  ["https://connect.vantrel.app/start", true],
  ["/img/icon.png", false],
  ["img/icon.png", false],
  ["vantrel-app://localhost/assets/x.js", false],
  ["http://127.0.0.1:8123/callback", false],
  ["https://127.0.0.1/x", false],
  ["http://localhost:5173/", false],
  ["https://localhost/x", false],
  ["data:text/plain,hi", false],
  ["blob:vantrel-app://localhost/1", false],
])("%s through the program: %s", (url, diverted) => {
  expect(goesThroughProgram(url)).toBe(diverted);
  expect(goesThroughProgram(new URL(url, "vantrel-app://localhost/"))).toBe(diverted);
});

it("hands diverted requests to the HTTP plug-in and the rest to the web view", async () => {
  const asked: string[] = [];
  const own = vi.fn((input: RequestInfo | URL) => {
    asked.push(typeof input === "string" ? input : input instanceof URL ? input.href : input.url);
    return Promise.resolve(new Response("own"));
  });
  const target = { fetch: own as unknown as typeof fetch };
  installFetchDiversion(target);
  await target.fetch("https://api.vantrel.app/api/health");
  await target.fetch(new Request("https://api.vantrel.app/auth/me"));
  await target.fetch("/img/icon.png");
  await target.fetch("http://127.0.0.1:9/x");
  expect(bridge.nativeFetches).toEqual(["https://api.vantrel.app/api/health", "https://api.vantrel.app/auth/me"]);
  expect(asked).toEqual(["/img/icon.png", "http://127.0.0.1:9/x"]);
});
