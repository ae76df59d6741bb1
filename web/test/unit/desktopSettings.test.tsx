import "fake-indexeddb/auto";

import { act } from "react";
import { createRoot } from "react-dom/client";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import SettingsPage from "../../settings/SettingsPage";
import { NotificationProvider } from "../../shell/NotificationProvider";
import { currentToasts } from "../../shell/toasts";
import { DEFAULT_PREFERENCES } from "../mock-bridge/desktop";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let bridge: InstalledBridge;
let host: HTMLDivElement;
let root: ReturnType<typeof createRoot>;
let stored: Record<string, unknown>;

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  // The profile's read never leaves the test.
  vi.stubGlobal("fetch", () => Promise.resolve(new Response(JSON.stringify({ id: 1, email: "a@b.fr" }), { headers: { "content-type": "application/json" } })));
  bridge = installMockBridge();
  stored = { ...DEFAULT_PREFERENCES, recording_shortcut_key: "KeyG" };
  bridge.desktop.answer("get_desktop_preferences", () => structuredClone(stored));
  bridge.desktop.answer("set_desktop_preferences", ({ preferences }) => {
    stored = preferences as Record<string, unknown>;
    return null;
  });
  for (const cmd of ["list_audio_devices"]) bridge.desktop.answer(cmd, () => [{ name: "USB", is_default: true }]);
  bridge.desktop.answer("get_autostart_enabled", () => false);
  bridge.desktop.answer("get_queue_storage_summary", () => ({ pending_count: 0, failed_count: 0, failed_bytes: 0, failed_ttl_days: 30 }));
  bridge.desktop.answer("tcc_status", () => 3);
  bridge.desktop.answer("plugin:app|version", () => "1.8.29");
  bridge.desktop.answer("set_recording_shortcut", ({ key }) => {
    if (key === "KeyT") throw new Error("enregistrement raccourci échoué: Ctrl+Shift+T déjà pris");
    stored.recording_shortcut_key = key;
    return null;
  });
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  removeMockBridge();
});

const settle = () =>
  act(async () => {
    for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
const open = async (section: string) => {
  await act(async () => {
    root.render(
      <NotificationProvider>
        <MemoryRouter initialEntries={[`/settings?section=${section}`]}>
          <SettingsPage />
        </MemoryRouter>
      </NotificationProvider>,
    );
    await Promise.resolve();
  });
  await settle();
};
const switchNamed = (label: string) => host.querySelector<HTMLButtonElement>(`[role=switch][aria-label="${label}"]`);

it("writes one edited field over a fresh read, keeping what the program changed meanwhile", async () => {
  await open("desktop");
  expect(host.querySelector("[data-section=desktop]")).not.toBeNull();
  // Silenced by the program after the page read the record.
  stored = { ...stored, silenced_apps: ["Zoom"] };
  act(() => switchNamed("Minimiser dans le tray")?.click());
  await settle();
  const written = bridge.desktop.callsOf("set_desktop_preferences").map((call) => call.args.preferences as Record<string, unknown>);
  expect(written).toHaveLength(1);
  expect(written[0]).toMatchObject({ close_to_tray: true, silenced_apps: ["Zoom"] });
  expect(host.textContent).toContain("Apps silencées (1)");
});

it("puts a refused edit back and says why", async () => {
  bridge.desktop.answer("set_desktop_preferences", () => {
    throw new Error("disque plein");
  });
  await open("desktop");
  act(() => switchNamed("Minimiser dans le tray")?.click());
  await settle();
  expect(switchNamed("Minimiser dans le tray")?.getAttribute("aria-checked")).toBe("false");
  expect(currentToasts().some((toast) => toast.kind === "error" && toast.description === "disque plein")).toBe(true);
});

it("stores a captured letter, and brings the old one back when the program refuses it", async () => {
  await open("settings-desktop");
  act(() => [...host.querySelectorAll("button")].find((b) => b.textContent === "Raccourci")?.click());
  await settle();
  const button = () => host.querySelector<HTMLButtonElement>(".settings-shortcut");
  const letter = () => host.querySelector("[data-shortcut-letter]")?.textContent;
  expect(letter()).toBe("G");
  const press = (key: string, code: string) => {
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key, code, bubbles: true }));
    });
  };
  act(() => button()?.click());
  press("5", "Digit5");
  expect(button()?.textContent).toBe("Appuyez sur une touche…");
  press("r", "KeyR");
  await settle();
  expect(letter()).toBe("R");
  expect(bridge.desktop.callsOf("set_recording_shortcut").map((call) => call.args)).toEqual([{ key: "KeyR" }]);
  act(() => button()?.click());
  press("t", "KeyT");
  await settle();
  expect(letter()).toBe("R");
  expect(currentToasts().some((toast) => toast.description?.startsWith("enregistrement raccourci échoué"))).toBe(true);
  act(() => button()?.click());
  press("Escape", "Escape");
  expect(letter()).toBe("R");
});

it("has no desktop sections outside the program", async () => {
  removeMockBridge();
  await open("desktop");
  const items = [...host.querySelectorAll(".settings-nav__item")].map((item) => item.textContent);
  expect(items).toEqual(["Mon profil", "Modèles", "Apparence", "Sons", "CGU & légal", "Sécurité"]);
  expect(host.querySelector("[data-section=profile]")).not.toBeNull();
});
