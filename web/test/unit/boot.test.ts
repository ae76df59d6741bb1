import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { boot, isPillLocation } from "../../shell/boot";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

let bridge: InstalledBridge;
beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  removeMockBridge();
  window.location.hash = "";
});

function parts() {
  return { renderPill: vi.fn(() => Promise.resolve()), renderApp: vi.fn(), navigate: vi.fn() };
}

it.each([
  ["#floating", true],
  ["#/floating", true],
  ["floating", true],
  ["#floating/", false],
  ["#//floating", false],
  ["#floatingx", false],
  ["", false],
])("%s is the pill's location: %s", (hash, pill) => {
  expect(isPillLocation(hash)).toBe(pill);
});

it("the pill window draws the pill alone and primes no token", async () => {
  bridge = installMockBridge({ window: "floating" });
  window.location.hash = "#floating";
  const given = parts();
  await boot(given);
  await vi.runAllTimersAsync();
  expect(given.renderPill).toHaveBeenCalledTimes(1);
  expect(given.renderApp).not.toHaveBeenCalled();
  expect(bridge.desktop.callsOf("secure_get")).toEqual([]);
  expect(bridge.desktop.marks).toEqual(["frontend_bootstrap_start"]);
});

it("the main window sends its marks in order, renders after the token, hooks after the first paint", async () => {
  bridge = installMockBridge();
  const order: string[] = [];
  bridge.desktop.answer("secure_get", () => {
    order.push("secure_get");
    return "t0k3n";
  });
  const given = parts();
  given.renderApp.mockImplementation(() => order.push("render"));
  bridge.desktop.answer("plugin:deep-link|get_current", () => {
    order.push("hooks");
    return [];
  });
  bridge.desktop.answer("plugin:updater|check", () => {
    order.push("update check");
    throw new Error("error sending request");
  });
  await boot(given);
  await vi.advanceTimersByTimeAsync(200);
  // The update service loads on demand; its failing check stops nothing.
  await vi.waitFor(() => expect(order).toEqual(["secure_get", "render", "hooks", "update check"]));
  expect(bridge.desktop.marks).toEqual(["frontend_bootstrap_start", "token_cache_primed", "react_render_start", "react_first_paint"]);
});

it.each([
  [true, 1],
  [false, 0],
])("with floating_pill_enabled %s the pill opens %i time(s) 8 s after the first paint", async (enabled, opens) => {
  bridge = installMockBridge();
  bridge.desktop.answer("get_desktop_preferences", () => ({ floating_pill_enabled: enabled }));
  await boot(parts());
  await vi.advanceTimersByTimeAsync(7_900);
  expect(bridge.desktop.callsOf("open_floating_pill_cmd")).toHaveLength(0);
  await vi.advanceTimersByTimeAsync(300);
  expect(bridge.desktop.callsOf("open_floating_pill_cmd")).toHaveLength(opens);
});
