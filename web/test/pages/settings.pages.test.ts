// The settings page and the desktop notices in Chromium with the test
// desktop: the section from the address, a theme kept per variant, the
// legal pages' way back, the preferences written over what the program
// changed meanwhile, a refused shortcut, the log export, the reminders of
// the stand-in calendar's meetings, and the wake toast's 15 s.

import { beforeEach, expect, it } from "vitest";

import { DEFAULT_PREFERENCES, type MockDesktop } from "../mock-bridge/desktop";
import { signedInDesktop, signInStandIn, type Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();

beforeEach(async () => {
  await pages.world().standIn.reset();
  await signInStandIn(pages.world());
  await pages.world().standIn.post("/__profile/state", {
    accounts: { "t-marie": { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
});

// A signed-in desktop whose preferences live here.
function desktopWithPreferences(): { desktop: MockDesktop; stored: () => Record<string, unknown>; change: (patch: Record<string, unknown>) => void } {
  const desktop = signedInDesktop();
  let stored: Record<string, unknown> = { ...DEFAULT_PREFERENCES, recording_shortcut_key: "KeyG" };
  desktop.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  desktop.answer("list_jobs", () => []);
  desktop.answer("notify_frontend_ready", () => null);
  desktop.answer("get_desktop_preferences", () => structuredClone(stored));
  desktop.answer("set_desktop_preferences", ({ preferences }) => {
    stored = preferences as Record<string, unknown>;
    return null;
  });
  desktop.answer("list_audio_devices", () => [{ name: "Micro USB", is_default: true }]);
  desktop.answer("get_autostart_enabled", () => false);
  desktop.answer("get_queue_storage_summary", () => ({ pending_count: 1, failed_count: 2, failed_bytes: 3_250_000, failed_ttl_days: 30 }));
  desktop.answer("tcc_status", () => 3);
  desktop.answer("plugin:app|version", () => "1.8.29");
  desktop.answer("set_recording_shortcut", ({ key }) => {
    // eslint-disable-next-line @typescript-eslint/only-throw-error -- the program refuses with plain text
    if (key === "KeyT") throw "enregistrement raccourci échoué: Ctrl+Shift+T est déjà pris";
    stored.recording_shortcut_key = key;
    return null;
  });
  return { desktop, stored: () => stored, change: (patch) => (stored = { ...stored, ...patch }) };
}

const section = (o: Opened) => o.page.locator("[data-section]").getAttribute("data-section");

it.each([
  ["?section=settings-security", "security"],
  ["?section=appearance", "profile"],
])("/settings%s opens %s", async (search, id) => {
  const opened = await pages.open(`/settings${search}`, { desktop: desktopWithPreferences().desktop, audit: id === "security" });
  await opened.page.getByRole("navigation", { name: "Navigation paramètres" }).waitFor();
  await expect.poll(() => section(opened)).toBe(id);
});

it("a dark theme is stored for its variant and set on the root", async () => {
  const opened = await pages.open("/settings", { desktop: desktopWithPreferences().desktop });
  const { page } = opened;
  await page.getByRole("button", { name: "Apparence" }).click();
  await page.getByRole("radio", { name: "Mode Sombre" }).click();
  await page.getByRole("button", { name: "Activer le thème Chaud (stone)" }).click();
  expect(await page.evaluate(() => localStorage.getItem("vantrel-theme-dark"))).toBe("dark-warm");
  expect(await page.evaluate(() => document.documentElement.classList.contains("theme-dark-warm"))).toBe(true);
  expect(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--app-bg").trim())).toBe("#1c1917");
});

it("a legal page leads back to /settings as a route, and to the list inside the settings", async () => {
  const opened = await pages.open("/cgu", { desktop: desktopWithPreferences().desktop });
  const { page } = opened;
  await page.getByRole("heading", { name: "Conditions Générales d'Utilisation" }).waitFor();
  await page.getByRole("button", { name: "Retour aux paramètres" }).click();
  await expect.poll(() => page.evaluate(() => location.pathname)).toBe("/settings");
  await page.getByRole("button", { name: "CGU & légal" }).click();
  await page.getByRole("button", { name: /Mentions légales/ }).click();
  await page.getByRole("heading", { name: "Mentions Légales" }).waitFor();
  await page.getByRole("button", { name: "Retour aux paramètres" }).click();
  await page.getByRole("button", { name: /Conditions générales de vente/ }).waitFor();
  expect(await page.evaluate(() => location.pathname)).toBe("/settings");
});

it("an edit keeps what the program changed after the page read the preferences", async () => {
  const preferences = desktopWithPreferences();
  const opened = await pages.open("/settings?section=desktop", { desktop: preferences.desktop, audit: true });
  const { page } = opened;
  await page.getByText("2 fichier(s) — 3.1 Mo. Purge auto après 30 jours. 1 en attente d'upload.").waitFor();
  preferences.change({ silenced_apps: ["Zoom"] });
  await page.getByRole("switch", { name: "Minimiser dans le tray" }).click();
  await expect.poll(() => preferences.stored().close_to_tray).toBe(true);
  expect(preferences.stored().silenced_apps).toEqual(["Zoom"]);
  await page.getByRole("button", { name: "Microsoft Teams : Jamais" }).click();
  await expect.poll(() => preferences.stored().auto_record_apps).toEqual({ "microsoft teams": "never" });
  expect(preferences.stored().silenced_apps).toEqual(["Zoom"]);
});

it("a refused shortcut brings the old letter back with the program's reason", async () => {
  const preferences = desktopWithPreferences();
  const opened = await pages.open("/settings?section=desktop", { desktop: preferences.desktop });
  const { page } = opened;
  await page.getByRole("button", { name: "Raccourci", exact: true }).click();
  const letter = page.locator("[data-shortcut-letter]");
  await expect.poll(() => letter.textContent()).toBe("G");
  await page.locator(".settings-shortcut").click();
  await page.keyboard.press("t");
  await page.getByText("enregistrement raccourci échoué: Ctrl+Shift+T est déjà pris").waitFor();
  await expect.poll(() => letter.textContent()).toBe("G");
  await page.locator(".settings-shortcut").click();
  await page.keyboard.press("r");
  await expect.poll(() => letter.textContent()).toBe("R");
  expect(preferences.stored().recording_shortcut_key).toBe("KeyR");
});

it("a log export closed in its dialog says nothing; the next one writes the program's text where the dialog points", async () => {
  const { desktop } = desktopWithPreferences();
  const LOG = "# Vantrel Desktop logs export — 2026-03-02\nligne du journal é\n";
  let chosen: string | null = null;
  desktop.answer("log_export", () => LOG);
  desktop.answer("plugin:dialog|save", () => chosen);
  desktop.answer("plugin:fs|write_file", () => null);
  desktop.answer("log_write", () => null);
  const opened = await pages.open("/settings?section=desktop", { desktop });
  const { page } = opened;
  const exportLogs = page.getByRole("button", { name: "Exporter", exact: true });
  await exportLogs.click();
  await expect.poll(() => desktop.callsOf("plugin:dialog|save").length).toBe(1);
  chosen = "/home/claire/Documents/journal-support.txt";
  await exportLogs.click();
  await page.getByText("Logs exportés — joins le fichier à ton ticket support").waitFor();
  expect(await page.getByText("Impossible d'exporter les logs").count()).toBe(0);
  expect(desktop.callsOf("log_write").filter((call) => String(call.args.message).includes("log_export failed"))).toEqual([]);
  const proposed = desktop.callsOf("plugin:dialog|save").map((call) => (call.args.options as { defaultPath: string }).defaultPath);
  for (const name of proposed) expect(name).toMatch(/^vantrel-logs-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.txt$/);
  const writes = desktop.callsOf("plugin:fs|write_file");
  expect(writes.map((call) => call.args.path)).toEqual([chosen]);
  const bytes = Uint8Array.from(atob(String(writes[0]?.args.data)), (c) => c.charCodeAt(0));
  expect(new TextDecoder().decode(bytes)).toBe(LOG);
});

it("a meeting on the stand-in's calendar 50 s ahead is announced at the first read, one 20 min ahead waits for its start", async () => {
  const { desktop } = desktopWithPreferences();
  await pages.world().standIn.post("/__calendar/state", {
    events: {
      "t-marie": [
        { id: "evt-budget", title: "  Point budget  ", starts_in_s: 50 },
        { id: "evt-design", title: "Revue design", starts_in_s: 1_200 },
      ],
    },
  });
  const opened = await pages.open("/meetings", { desktop, clock: true });
  const { page } = opened;
  await page.getByRole("navigation", { name: "Navigation principale" }).waitFor();
  const logged = () => desktop.callsOf("log_write").map((call) => String(call.args.message));
  await expect.poll(() => logged().some((line) => line.includes("[upcoming-notif] hook started"))).toBe(true);
  expect(desktop.callsOf("plugin:notification|notify")).toEqual([]);
  await page.clock.runFor(5_000);
  // The later meeting is set aside after the first is announced, in the same reply.
  await expect.poll(() => logged().some((line) => line.includes("[upcoming-notif] scheduled evt-design in "))).toBe(true);
  const sent = desktop.callsOf("plugin:notification|notify").map((call) => call.args.options as { title: string; body: string });
  expect(sent).toHaveLength(1);
  expect(sent[0]?.title).toBe("Vantrel");
  expect(sent[0]?.body).toMatch(/^Voulez-vous utiliser Vantrel pour « Point budget » \(\d\d:\d\d\) \?$/);
  expect(desktop.callsOf("plugin:notification|notify").every((call) => call.window === "main")).toBe(true);
  await opened.runClock(18 * 60_000);
  expect(desktop.callsOf("plugin:notification|notify")).toHaveLength(1);
  await opened.runClock(3 * 60_000);
  await expect.poll(() => desktop.callsOf("plugin:notification|notify").length).toBe(2);
  expect((desktop.callsOf("plugin:notification|notify")[1]?.args.options as { body: string }).body).toContain("« Revue design »");
});

it("the wake toast without a recording is gone after 15 s", async () => {
  const { desktop } = desktopWithPreferences();
  const opened = await pages.open("/meetings", { desktop, clock: true });
  const { page } = opened;
  await page.getByRole("navigation", { name: "Navigation principale" }).waitFor();
  await expect.poll(() => desktop.listening("system-did-wake")).toBe(1);
  desktop.emit("system-did-wake", { sleep_duration_secs: 125, was_recording: false, timestamp: "2026-03-02T10:00:00Z" });
  const toast = page.getByText("L'app a repris après 2min 5s de veille système.");
  await toast.waitFor();
  await page.clock.runFor(14_000);
  expect(await toast.isVisible()).toBe(true);
  await page.clock.runFor(1_500);
  await toast.waitFor({ state: "detached" });
});

it("a toast over the settings overlay takes its own click: its close button shuts the toast and leaves the settings open", async () => {
  const opened = await pages.open("/meetings", { desktop: desktopWithPreferences().desktop });
  const { page } = opened;
  await page.getByRole("button", { name: "Paramètres" }).click();
  const settings = page.getByRole("dialog", { name: "Paramètres" });
  await settings.getByRole("button", { name: "Raccourci", exact: true }).click();
  await expect.poll(() => settings.locator("[data-shortcut-letter]").textContent()).toBe("G");
  await settings.locator(".settings-shortcut").click();
  await page.keyboard.press("t");
  const toast = page.locator(".toast").filter({ hasText: "Raccourci non enregistré" });
  await toast.waitFor();
  // Playwright refuses a click that another element would receive.
  await toast.getByRole("button", { name: "Fermer" }).click({ timeout: 5_000 });
  await toast.waitFor({ state: "detached" });
  expect(await settings.isVisible()).toBe(true);
});

it("the settings menu stays in place while the section scrolls, and the close button covers neither the menu nor the section", async () => {
  const opened = await pages.open("/meetings", { desktop: desktopWithPreferences().desktop });
  const { page } = opened;
  await page.setViewportSize({ width: 1100, height: 560 });
  await page.getByRole("button", { name: "Paramètres" }).click();
  const settings = page.getByRole("dialog", { name: "Paramètres" });
  await settings.getByRole("button", { name: "Application", exact: true }).click();
  await settings.getByText("2 fichier(s) — 3.1 Mo. Purge auto après 30 jours. 1 en attente d'upload.").waitFor();
  const menu = settings.getByRole("navigation", { name: "Navigation paramètres" });
  const section = settings.locator("[data-section]");
  const before = await menu.boundingBox();
  const scrolled = await section.evaluate((element) => {
    element.scrollTop = element.scrollHeight;
    return element.scrollTop;
  });
  expect(scrolled).toBeGreaterThan(0);
  expect(await menu.boundingBox()).toEqual(before);
  const close = await settings.getByRole("button", { name: "Fermer les paramètres" }).boundingBox();
  const overlaps = (a: { x: number; y: number; width: number; height: number } | null, b: typeof a) =>
    a !== null && b !== null && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  expect(overlaps(close, await menu.boundingBox())).toBe(false);
  expect(overlaps(close, await section.boundingBox())).toBe(false);
});
