import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { installMeetingNotifications } from "../../shell/meetingNotifications";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

let bridge: InstalledBridge;
beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2026-03-02T09:00:00Z") });
  bridge = installMockBridge();
});
afterEach(() => {
  vi.useRealTimers();
  removeMockBridge();
});

const shown = () => bridge.desktop.callsOf("plugin:notification|notify").map((call) => (call.args.options as { body: string }).body);

it.each([
  [
    "three for Zoom within 4 s",
    [
      ["Zoom", 0],
      ["Zoom", 2_000],
      ["Zoom", 2_000],
    ],
    ["Zoom"],
  ],
  [
    "Zoom and Teams in the same second",
    [
      ["Zoom", 0],
      ["Microsoft Teams", 500],
    ],
    ["Zoom", "Microsoft Teams"],
  ],
  [
    "Zoom again after 5 s",
    [
      ["Zoom", 0],
      ["Zoom", 5_000],
    ],
    ["Zoom", "Zoom"],
  ],
  [
    "Zoom 4.999 s later",
    [
      ["Zoom", 0],
      ["Zoom", 4_999],
    ],
    ["Zoom"],
  ],
  ["an empty name", [["", 0]], []],
] as const)("%s", async (_name, events, apps) => {
  await installMeetingNotifications();
  for (const [app, after] of events) {
    vi.advanceTimersByTime(after);
    bridge.desktop.emit("meeting-detected", app);
  }
  await vi.runAllTimersAsync();
  expect(shown()).toEqual(apps.map((app) => `${app} est actif. Ouvrez Vantrel pour démarrer l'enregistrement.`));
  expect(new Set(bridge.desktop.callsOf("plugin:notification|notify").map((c) => (c.args.options as { title: string }).title))).toEqual(new Set(apps.length ? ["Réunion détectée"] : []));
});

it("asks for the permission and warns when it stays refused", async () => {
  bridge.desktop.answer("plugin:notification|is_permission_granted", () => false);
  bridge.desktop.answer("plugin:notification|request_permission", () => "denied");
  await installMeetingNotifications();
  expect(bridge.desktop.callsOf("log_write").map((c) => c.args)).toEqual([{ level: "WARN", message: "[notif] permission refusée — les notifs système ne seront pas affichées" }]);
  expect(bridge.desktop.listening("meeting-detected")).toBe(1);
});
