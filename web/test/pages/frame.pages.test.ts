// The signed-in frame in Chromium (a held session: signedInDesktop of the
// harness): the session gate's refusal of a token in the address ("/?token=x"
// goes to "/auth" without sending it) and a sign-in error code, the
// floating pill's buttons (its stop on "/meetings" brings "/" with the stop
// waiting), the upload guard (/__checks/upload marks an upload), the
// microphone banner's slot, the sidebar and settings overlay by keyboard
// alone (focus rings, the focus kept in the overlay, Escape giving it back
// to "Paramètres"), the small window's drawer, and "Mode Admin" from the
// organisation scope.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import type { Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const MARIE = { id: 1, email: "marie@example.fr", is_admin: false };

beforeEach(async () => {
  await pages.world().standIn.reset();
  await pages.world().standIn.setState({ users: { "t-marie": MARIE } });
  await pages.world().standIn.post("/__profile/state", {
    accounts: { "t-marie": { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
});

const path = (o: Opened) => o.page.evaluate(() => location.pathname);

// A desktop signed in as Marie, idle.
function signedIn(): MockDesktop {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: "t-marie" });
  desktop.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  desktop.answer("list_jobs", () => []);
  desktop.answer("notify_frontend_ready", () => null);
  return desktop;
}

async function openSignedIn(at: string, options: { width?: number; audit?: boolean } = {}): Promise<Opened> {
  const opened = await pages.open(at, { desktop: signedIn(), ...options });
  await opened.page.getByRole("navigation", { name: "Navigation principale" }).waitFor();
  return opened;
}

it("an address carrying a token lands on /auth with the direct-link refusal, and the token is never sent", async () => {
  const opened = await pages.open("/?token=x");
  const { page } = opened;
  await expect.poll(() => path(opened)).toBe("/auth");
  await page.getByText("Connexion par lien direct désactivée. Utilisez « Continuer avec Google ».").waitFor();
  expect(await page.evaluate(() => location.search)).toBe("");
  const bearers = pages.requests().flatMap((r) => r.headers.filter(([name, value]) => name.toLowerCase() === "authorization" && value.includes("x")));
  expect(bearers).toEqual([]);
  expect(opened.desktop.calls.filter((call) => JSON.stringify(call.args).includes('"x"'))).toEqual([]);
  const warned = opened.desktop.callsOf("log_write").map((call) => String(call.args.message));
  // The log masks the query's value itself (other parts of the page, the boot's
  // update check say, may log too).
  expect(warned.filter((message) => message.startsWith("[RootLayout]"))).toEqual(["[RootLayout] ?token=*** dans l'URL rejeté (SEC-03)"]);
  expect(warned.filter((message) => message.includes("token=x"))).toEqual([]);
});

it("a sign-in error code in the address lands on /auth with its text", async () => {
  const opened = await pages.open("/?error=user_invalid");
  await expect.poll(() => path(opened)).toBe("/auth");
  await opened.page.getByText("Erreur lors de la récupération de votre compte. Veuillez réessayer.").waitFor();
});

it("the pill's stop on /meetings shows the recording page with the stop waiting for it", async () => {
  const desktop = signedIn();
  const opened = await pages.open("/meetings", { desktop });
  const { page } = opened;
  await page.getByRole("navigation", { name: "Navigation principale" }).waitFor();
  // Every value the frame's waiting action takes, in order (the recording
  // page may carry the action out at once).
  await page.evaluate(() => {
    const seen: (string | null)[] = [];
    (window as unknown as { pillSeen: typeof seen }).pillSeen = seen;
    const frame = document.querySelector(".frame");
    if (!frame) throw new Error("no frame");
    new MutationObserver(() => seen.push(frame.getAttribute("data-pill-action"))).observe(frame, { attributes: true, attributeFilter: ["data-pill-action"] });
  });
  await expect.poll(() => desktop.listening("floating-pill-stop")).toBe(1);
  desktop.emit("floating-pill-stop", null);
  await expect.poll(() => path(opened)).toBe("/");
  await expect.poll(() => page.evaluate(() => (window as unknown as { pillSeen: string[] }).pillSeen[0])).toBe("stop");
  await expect.poll(() => page.getByRole("link", { name: "Enregistrer" }).getAttribute("aria-current")).toBe("page");
});

it("while a recording is sent, a sidebar entry opens the upload dialog and the page stays", async () => {
  const opened = await openSignedIn("/__checks/upload");
  const { page } = opened;
  await page.getByRole("button", { name: "Commencer un envoi" }).click();
  await page.getByRole("status").filter({ hasText: "Envoi en cours" }).waitFor();
  await page.getByRole("link", { name: "Dossiers" }).click();
  const dialog = page.getByRole("alertdialog", { name: "Upload en cours" });
  await dialog.waitFor();
  await dialog.getByText("Votre fichier audio est en cours d'upload. Veuillez patienter jusqu'à ce que l'upload soit terminé avant de naviguer vers un autre onglet.").waitFor();
  await dialog.getByText("Interrompre l'upload pourrait corrompre votre fichier et vous devrez recommencer.").waitFor();
  expect(await opened.accessibility()).toEqual([]);
  expect(await path(opened)).toBe("/__checks/upload");
  await dialog.getByRole("button", { name: "J'ai compris" }).click();
  await expect.poll(() => dialog.count()).toBe(0);
  expect(await path(opened)).toBe("/__checks/upload");
  // The upload over, the same entry navigates.
  await page.getByRole("button", { name: "Terminer l'envoi" }).click();
  await page.getByRole("link", { name: "Dossiers" }).click();
  await expect.poll(() => path(opened)).toBe("/dossiers");
});

it("a page still loading under a banner fills the frame's area without making it scroll", async () => {
  const opened = await openSignedIn("/");
  const { page } = opened;
  // The meetings page's module is held back, and the window opens on it
  // again: its loader stays up in the frame.
  let release = (): void => undefined;
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route(/\/assets\/MeetingsPage-[^/]+\.js$/, async (route) => {
    await held;
    await route.continue();
  });
  await page.goto(new URL("/meetings", page.url()).href);
  await page.locator(".frame-content .page-loader").waitFor();
  await expect.poll(() => opened.desktop.listening("mic-device-error")).toBeGreaterThan(0);
  opened.desktop.emit("mic-device-error", { message: "Micro débranché", recoverable: false, timestamp: "2026-06-01T12:00:00Z" });
  await page.getByRole("alert").filter({ hasText: "Micro débranché" }).waitFor();
  const area = await page.locator(".frame-content").evaluate((node) => ({ scroll: node.scrollHeight, client: node.clientHeight }));
  expect(area.scroll).toBeLessThanOrEqual(area.client);
  expect(await opened.accessibility()).toEqual([]);
  release();
  await page.locator(".frame-content .page-loader").waitFor({ state: "detached" });
});

it("a microphone error from the program shows in its banner slot", async () => {
  const opened = await openSignedIn("/meetings");
  await expect.poll(() => opened.desktop.listening("mic-device-error")).toBe(1);
  opened.desktop.emit("mic-device-error", { message: "Micro débranché", recoverable: false, timestamp: "2026-06-01T12:00:00Z" });
  await opened.page.getByRole("alert").filter({ hasText: "Micro débranché" }).waitFor();
  expect(await opened.accessibility()).toEqual([]);
});

it("with the offline, update and microphone banners all due, the two most urgent show and the row offers the other", async () => {
  const desktop = signedIn();
  desktop.answer("quick_online_check", () => false);
  desktop.answer("get_status", () => ({ is_recording: false, is_paused: false, online: false, queue_len: 0, pending_queue_count: 0, last_result: null }));
  desktop.answer("plugin:updater|check", () => ({ rid: 1, currentVersion: "1.0.0", version: "9.9.9", date: null, notes: "Corrections" }));
  const opened = await pages.open("/meetings", { desktop });
  const { page } = opened;
  await page.getByRole("navigation", { name: "Navigation principale" }).waitFor();
  await expect.poll(() => desktop.listening("mic-device-error")).toBe(1);
  desktop.emit("mic-device-error", { message: "Micro débranché", recoverable: false, timestamp: "2026-06-01T12:00:00Z" });

  const offline = page.getByText("Hors ligne — vos enregistrements seront sauvegardés localement et envoyés au retour de la connexion.");
  const microphone = page.getByRole("alert").filter({ hasText: "Micro débranché" });
  const update = page.getByText("Version 9.9.9 disponible");
  // The update check comes 5 s after the frame is drawn.
  await page.getByRole("button", { name: "1 autre notification" }).waitFor({ timeout: 20_000 });
  expect(await offline.isVisible()).toBe(true);
  expect(await microphone.isVisible()).toBe(true);
  expect(await update.isVisible()).toBe(false);

  await page.getByRole("button", { name: "1 autre notification" }).click();
  await update.waitFor();
  await page.getByRole("button", { name: "Masquer les notifications" }).click();
  await update.waitFor({ state: "hidden" });
  expect(await offline.isVisible()).toBe(true);
});

// The focus ring of the element that has the focus: a visible outline or box shadow.
const focusRing = (o: Opened) =>
  o.page.evaluate(() => {
    const active = document.activeElement;
    if (!active) return null;
    const style = getComputedStyle(active);
    const outline = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0;
    return { name: active.getAttribute("aria-label") ?? active.textContent.trim(), ring: outline || style.boxShadow !== "none" };
  });

it("every sidebar entry is reached with Tab and shows a focus ring", async () => {
  const opened = await openSignedIn("/meetings", { audit: true });
  const { page } = opened;
  // Nothing focused: Tab starts at the top of the document (a click in the
  // page would start it at whatever the meetings page draws there).
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  const reached: { name: string; ring: boolean }[] = [];
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press("Tab");
    const focused = await focusRing(opened);
    if (focused) reached.push(focused);
  }
  const entries = ["Accueil Vantrel", "Enregistrer", "Mes échanges", "Dossiers", "Partages", "Dictionnaire", "ConnexionsBeta", "Paramètres"];
  expect(reached.slice(0, entries.length)).toEqual(entries.map((name) => ({ name, ring: true })));
  // The profile button comes next, with its ring too.
  expect(reached[entries.length]).toEqual({ name: expect.stringContaining("Marie Curie") as string, ring: true });
});

it("the settings overlay keeps the focus inside, Escape closes it and the focus returns to Paramètres", async () => {
  const opened = await openSignedIn("/meetings", { audit: true });
  const { page } = opened;
  const settings = page.getByRole("button", { name: "Paramètres" });
  await settings.focus();
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("dialog", { name: "Paramètres" });
  await dialog.waitFor();
  expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Fermer les paramètres");
  expect(await page.evaluate(() => getComputedStyle(document.body).overflow)).toBe("hidden");
  expect(await opened.accessibility()).toEqual([]);
  for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
    await page.keyboard.press(key);
    expect(await page.evaluate(() => Boolean(document.activeElement?.closest('[role="dialog"]')))).toBe(true);
  }
  await page.keyboard.press("Escape");
  await expect.poll(() => dialog.count()).toBe(0);
  expect(await page.evaluate(() => document.activeElement?.textContent.trim())).toBe("Paramètres");
  expect(await page.evaluate(() => getComputedStyle(document.body).overflow)).not.toBe("hidden");
  // The backdrop closes it as well.
  await settings.click();
  await dialog.waitFor();
  await page.mouse.click(10, 10);
  await expect.poll(() => dialog.count()).toBe(0);
});

it("on a small window the sidebar is a drawer, its buttons named, closed by its button and opened by the menu", async () => {
  const opened = await openSignedIn("/meetings", { width: 800, audit: true });
  const { page } = opened;
  const close = page.getByRole("button", { name: "Fermer la barre latérale" });
  await close.waitFor();
  await close.click();
  const menu = page.getByRole("button", { name: "Ouvrir la barre latérale" });
  await menu.waitFor();
  expect(await opened.accessibility()).toEqual([]);
  await menu.click();
  await page.getByRole("link", { name: "Dossiers" }).click();
  await expect.poll(() => path(opened)).toBe("/dossiers");
  // Choosing an entry closed the drawer.
  await menu.waitFor();
});

it('an organisation administrator gets "Mode Admin", leading to the first organisation when none is the entry', async () => {
  await pages.world().standIn.setState({ users: { "t-marie": { ...MARIE, admin_scope: { is_super_admin: false, org_ids: ["o1", "o2"], entry_org_id: null } } } });
  const opened = await openSignedIn("/meetings");
  const admin = opened.page.getByRole("link", { name: "Mode Admin" });
  await admin.waitFor();
  expect([await admin.getAttribute("href"), await admin.getAttribute("title")]).toEqual(["/org/o1/admin", "2 organisations sous votre gestion"]);
  // The back office's entry needs the built-in list, empty here.
  expect(await opened.page.getByRole("link", { name: "Administration" }).count()).toBe(0);
});

it("a page that fails shows its error screen inside the frame, and the sidebar still leads to a working page", async () => {
  const opened = await openSignedIn("/__checks/page-error");
  const { page } = opened;
  const failed = page.locator(".frame-content").getByRole("alert").filter({ hasText: "Une erreur est survenue" });
  await failed.waitFor();
  // The failure itself is logged by the boundary and by React.
  opened.faults.splice(0, opened.faults.length, ...opened.faults.filter((fault) => !fault.includes("Page volontairement en échec") && !fault.includes("[ErrorBoundary]")));
  expect(await page.getByRole("navigation", { name: "Navigation principale" }).isVisible()).toBe(true);
  await page.getByRole("link", { name: "Dictionnaire" }).click();
  await expect.poll(() => path(opened)).toBe("/dictionary");
  await page.getByRole("heading", { name: "Apprenez vos mots à Vantrel" }).waitFor({ timeout: 10_000 });
  expect(await failed.count()).toBe(0);
});

it("a sidebar click's sound leaves no audio running: the context is suspended once the sound ended, and resumed by the next", async () => {
  const opened = await openSignedIn("/");
  const { page } = opened;
  // Every context the page makes, with the states it went through (the page
  // makes its one context on the first sound): its first, and the one each
  // resume or suspend it asked for reached. (A "statechange" event tells no
  // state: read when it is handled, on a busy machine a resume's already
  // shows the suspension that followed the sound.)
  await page.evaluate(() => {
    const seen: { context: AudioContext; states: string[] }[] = [];
    (window as unknown as { __audio: typeof seen }).__audio = seen;
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      private readonly states: string[];
      constructor(options?: AudioContextOptions) {
        super(options);
        this.states = [this.state];
        seen.push({ context: this, states: this.states });
      }
      private reached(change: Promise<void>): Promise<void> {
        change.then(
          () => this.states.push(this.state),
          () => undefined,
        );
        return change;
      }
      override resume(): Promise<void> {
        return this.reached(super.resume());
      }
      override suspend(): Promise<void> {
        return this.reached(super.suspend());
      }
    };
  });
  const audio = () =>
    page.evaluate(() => (window as unknown as { __audio: { context: AudioContext; states: string[] }[] }).__audio.map((entry) => ({ state: entry.context.state, states: entry.states })));
  const states = async () => (await audio())[0]?.states ?? [];
  const suspensions = async () => (await states()).filter((state) => state === "suspended").length;

  await page.getByRole("link", { name: "Mes échanges" }).click();
  await expect.poll(() => path(opened)).toBe("/meetings");
  await expect.poll(async () => (await audio()).length).toBe(1);
  await expect.poll(async () => (await audio())[0]?.state, { timeout: 10_000 }).toBe("suspended");
  // It ran for the sound.
  expect(await states()).toContain("running");
  const first = await suspensions();

  // The next click runs the same context again, then suspends it again.
  await page.getByRole("link", { name: "Dossiers" }).click();
  await expect.poll(suspensions, { timeout: 10_000 }).toBeGreaterThan(first);
  expect((await states()).slice((await states()).indexOf("suspended"))).toContain("running");
  await expect.poll(async () => (await audio())[0]?.state, { timeout: 10_000 }).toBe("suspended");
  expect((await audio()).length).toBe(1);
});
