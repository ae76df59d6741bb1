import { act } from "react";
import { createRoot } from "react-dom/client";
import { MemoryRouter, useLocation } from "react-router";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import UpcomingMeetingNotifications from "../../frame/UpcomingMeetingNotifications";
import { pendingAutoStartService } from "../../recording";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let bridge: InstalledBridge;
let host: HTMLDivElement;
let root: ReturnType<typeof createRoot>;
let reply: () => Response;
const asked: string[] = [];

beforeEach(() => {
  vi.useFakeTimers({ now: Date.parse("2026-03-02T10:00:00Z") });
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
  localStorage.clear();
  asked.length = 0;
  bridge = installMockBridge();
  bridge.desktop.answer("consume_pending_upcoming_click", () => null);
  vi.stubGlobal("fetch", (input: string) => {
    asked.push(input);
    return Promise.resolve(reply());
  });
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
  removeMockBridge();
});

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });
const soon = (ms: number) => new Date(Date.now() + ms).toISOString();

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}
const mount = (signedIn = true) =>
  act(async () => {
    root.render(
      <MemoryRouter initialEntries={["/meetings"]}>
        <UpcomingMeetingNotifications signedIn={signedIn} />
        <Where />
      </MemoryRouter>,
    );
    await vi.advanceTimersByTimeAsync(0);
  });
const wait = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const notifications = () => bridge.desktop.callsOf("plugin:notification|notify").map((call) => call.args);

it("reads with force 5 s after sign-in, then every 30 minutes, and announces a meeting 50 s ahead once", async () => {
  const start = soon(55_000);
  reply = () => json({ events: [{ id: "ev1", title: "Comité", start }] });
  await mount();
  await wait(4_900);
  expect(asked).toEqual([]);
  await wait(100);
  expect(asked).toHaveLength(1);
  expect(asked[0]).toMatch(/\/calendar\/upcoming-events\?minutes=35&force=true$/);
  expect(notifications()).toHaveLength(1);
  expect(notifications()[0]).toEqual({ options: { title: "Vantrel", body: expect.stringMatching(/^Voulez-vous utiliser Vantrel pour « Comité » \(\d\d:\d\d\) \?$/) as unknown } });
  await wait(1_800_000);
  expect(asked).toHaveLength(2);
  expect(asked[1]).toMatch(/minutes=35$/);
  expect(notifications()).toHaveLength(1);
});

it.each([
  [401, 0],
  [404, 0],
])("a %i reply announces nothing", async (status, count) => {
  reply = () => json({ detail: "x" }, status);
  await mount();
  await wait(5_000);
  expect(notifications()).toHaveLength(count);
});

it("reads nothing signed out, nor without the notification permission", async () => {
  reply = () => json({ events: [] });
  await mount(false);
  await wait(10_000);
  expect(asked).toEqual([]);
  act(() => root.unmount());
  root = createRoot(host);
  bridge.desktop.answer("plugin:notification|is_permission_granted", () => false);
  bridge.desktop.answer("plugin:notification|request_permission", () => "denied");
  await mount(true);
  await wait(10_000);
  expect(bridge.desktop.callsOf("plugin:notification|request_permission")).toHaveLength(1);
  expect(asked).toEqual([]);
});

it("turns a click on a reminder into a pending automatic start and leads to /", async () => {
  reply = () => json({ events: [{ id: "ev2", title: "Revue", start: soon(20_000), end: soon(3_600_000) }] });
  await mount();
  await wait(5_000);
  expect(notifications()).toHaveLength(1);
  await act(async () => {
    bridge.desktop.emit("upcoming-meeting-click", "vantrel-upcoming-ev2");
    await vi.advanceTimersByTimeAsync(0);
  });
  expect(pendingAutoStartService.readPendingAutoStart()).toMatchObject({ eventId: "ev2", title: "Revue" });
  expect(host.querySelector("[data-testid=path]")?.textContent).toBe("/");
});

it("drains a click the program kept, at most 20 times", async () => {
  reply = () => json({ events: [] });
  await mount();
  await wait(20_000);
  expect(bridge.desktop.callsOf("consume_pending_upcoming_click")).toHaveLength(20);
});

it("reads again with force on a focus at least 5 minutes after the last read, not before", async () => {
  reply = () => json({ events: [] });
  await mount();
  await wait(5_000);
  expect(asked).toHaveLength(1);
  await wait(240_000);
  await act(async () => {
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
  });
  expect(asked).toHaveLength(1);
  await wait(60_000);
  await act(async () => {
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
  });
  expect(asked).toHaveLength(2);
  expect(asked[1]).toMatch(/&force=true$/);
});
