// The page's look in Chromium: every main screen in the light and the dark
// scheme, and in a few colour themes, passes axe's WCAG A/AA checks
// (colour contrast included); the theme paints the root and the frame, a
// theme chosen in the settings repaints them at once, and the dark frame
// shows the dark logo.

import { beforeEach, describe, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { arrangeAdmin, openAsAdministrator } from "./adminSession";
import { PAGE_TOKEN, signInStandIn, type Opened, type Scheme } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const standIn = () => pages.world().standIn;

const MEETING = {
  id: "m-1",
  title: "Point budget",
  user_id: "1",
  created_at: "2026-03-12T09:00:00Z",
  transcript_status: "completed",
  transcript_text: "Léa: Bonjour à tous, on commence par le budget.\n\nHugo: D'accord, je présente les chiffres.",
  summary_status: "pending",
};

beforeEach(async () => {
  await signInStandIn(pages.world());
  await standIn().post("/__profile/state", {
    accounts: { [PAGE_TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
  await standIn().post("/__page/meetings", { meetings: [MEETING] });
  await standIn().post("/__folders/state", { folders: [] });
  await standIn().post("/__shares/state", { conversations: [], history: [], received_folders: [] });
});

function signedIn(): MockDesktop {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: PAGE_TOKEN });
  desktop.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  desktop.answer("list_jobs", () => []);
  desktop.answer("notify_frontend_ready", () => null);
  return desktop;
}

interface Screen {
  name: string;
  path: string;
  signedIn: boolean;
  // What shows once the screen is drawn.
  ready: (o: Opened) => Promise<void>;
  // Faults the screen makes on purpose.
  expected?: string[];
}

const heading = (name: string) => (o: Opened) => o.page.getByRole("heading", { name, exact: true }).first().waitFor({ timeout: 15_000 });

const SCREENS: Screen[] = [
  { name: "sign-in", path: "/auth", signedIn: false, ready: heading("Content de vous revoir") },
  { name: "recording", path: "/", signedIn: true, ready: heading("Enregistrement") },
  { name: "meetings", path: "/meetings", signedIn: true, ready: (o) => o.page.getByText("Point budget").first().waitFor({ timeout: 15_000 }) },
  { name: "meeting detail", path: "/meetings/m-1", signedIn: true, ready: (o) => o.page.getByRole("dialog").getByText("Bonjour à tous", { exact: false }).first().waitFor({ timeout: 15_000 }) },
  { name: "settings", path: "/settings", signedIn: true, ready: (o) => o.page.getByRole("navigation", { name: "Navigation paramètres" }).waitFor({ timeout: 15_000 }) },
  { name: "shares", path: "/shares", signedIn: true, ready: heading("Mes partages") },
  { name: "folders", path: "/dossiers", signedIn: true, ready: heading("Dossiers") },
  { name: "not found", path: "/nowhere-at-all", signedIn: true, ready: (o) => o.page.locator(".not-found h1").waitFor({ timeout: 15_000 }) },
  {
    name: "error screen",
    path: "/__checks/page-error",
    signedIn: true,
    ready: (o) => o.page.getByRole("alert").filter({ hasText: "Une erreur est survenue" }).waitFor({ timeout: 15_000 }),
    expected: ["Page volontairement en échec", "[ErrorBoundary]"],
  },
];

async function openScreen(screen: Screen, scheme: Scheme, theme?: string): Promise<Opened> {
  const opened = await pages.open(screen.path, { desktop: screen.signedIn ? signedIn() : new MockDesktop(), scheme, theme });
  await screen.ready(opened);
  return opened;
}

// The faults a screen makes on purpose left out, the rest still fail the test.
function forgive(opened: Opened, expected: string[] = []) {
  opened.faults.splice(0, opened.faults.length, ...opened.faults.filter((fault) => !expected.some((text) => fault.includes(text))));
}

// VANTREL_LOOK_SHOTS=DIR keeps a picture of each screen checked in each
// scheme, to look at by eye.
async function keepPicture(opened: Opened, scheme: Scheme, name: string) {
  const folder = process.env.VANTREL_LOOK_SHOTS;
  if (folder) await opened.page.screenshot({ path: `${folder}/${scheme}-${name.replaceAll(" ", "-")}.png` });
}

const rootClasses = (o: Opened) => o.page.evaluate(() => [...document.documentElement.classList].sort());
const painted = (o: Opened, selector: string) => o.page.evaluate((s) => getComputedStyle(document.querySelector(s) ?? document.documentElement).backgroundColor, selector);

describe.each<Scheme>(["light", "dark"])("in the %s scheme", (scheme) => {
  it.each(SCREENS.map((screen) => [screen.name, screen] as const))("the %s screen has no WCAG A/AA finding", async (_name, screen) => {
    const opened = await openScreen(screen, scheme);
    await opened.settle();
    expect(await rootClasses(opened)).toContain(`theme-${scheme}-neutral`);
    expect((await rootClasses(opened)).includes("dark")).toBe(scheme === "dark");
    expect(await opened.accessibility()).toEqual([]);
    await keepPicture(opened, scheme, screen.name);
    forgive(opened, screen.expected);
  });

  it("an error toast follows the scheme and has no WCAG A/AA finding", async () => {
    await standIn().script({ method: "DELETE", path: "/simple/meetings/*", responses: [{ status: 500, body: { detail: "boom" } }] });
    const opened = await openScreen(SCREENS.find((s) => s.name === "meetings") as Screen, scheme);
    const { page } = opened;
    await page.locator('[data-meeting-id="m-1"]').getByRole("button", { name: "Supprimer" }).click();
    await page.getByRole("alertdialog", { name: "Supprimer l'échange" }).getByRole("button", { name: "Supprimer" }).click();
    const toast = page.locator(".toast-error").filter({ hasText: "Impossible de supprimer l'échange." });
    await toast.waitFor({ timeout: 15_000 });
    expect(await toast.evaluate((node) => getComputedStyle(node).backgroundColor)).toBe(scheme === "dark" ? "rgb(24, 24, 27)" : "rgb(255, 255, 255)");
    expect(await toast.evaluate((node) => getComputedStyle(node).borderLeftColor)).toBe("rgb(239, 68, 68)");
    expect(await opened.accessibility()).toEqual([]);
    await keepPicture(opened, scheme, "error toast");
  });

  it("the back office has no WCAG A/AA finding", async () => {
    await arrangeAdmin(pages, { named: [{ id: 2, email: "bernard@example.com", full_name: "Bernard Dupont" }] });
    const opened = await openAsAdministrator(pages, "/admin", { scheme });
    await opened.page.getByRole("cell", { name: /Bernard Dupont/ }).waitFor({ timeout: 15_000 });
    expect(await opened.accessibility()).toEqual([]);
    await keepPicture(opened, scheme, "back office");
  });
});

// A theme of each family and variant: the root and the frame take the
// theme's page colour, and the screens stay readable.
const THEMES: [string, string][] = [
  ["dark-warm", "rgb(28, 25, 23)"],
  ["light-blue", "rgb(248, 250, 252)"],
  ["dark-bordeaux", "rgb(26, 10, 16)"],
];

describe.each(THEMES)("with the theme %s", (theme, page) => {
  const scheme: Scheme = theme.startsWith("dark-") ? "dark" : "light";
  it.each(["meetings", "settings", "sign-in"])("the %s screen takes the theme's colours and has no WCAG A/AA finding", async (name) => {
    const screen = SCREENS.find((s) => s.name === name);
    if (!screen) throw new Error(name);
    const opened = await openScreen(screen, scheme, theme);
    expect(await rootClasses(opened)).toContain(`theme-${theme}`);
    expect(await painted(opened, "html")).toBe(page);
    if (screen.signedIn) {
      expect(await painted(opened, ".frame")).toBe(page);
      expect(await painted(opened, ".frame-content-shell")).toBe(page);
    }
    expect(await opened.accessibility()).toEqual([]);
  });
});

it("a theme chosen in the settings repaints the root and the frame at once", async () => {
  const opened = await openScreen(SCREENS.find((s) => s.name === "settings") as Screen, "dark");
  const { page } = opened;
  expect(await painted(opened, ".frame")).toBe("rgb(9, 9, 11)");
  await page.getByRole("button", { name: "Apparence" }).click();
  await page.getByRole("button", { name: "Activer le thème Vert forêt (sage)" }).click();
  await expect.poll(() => painted(opened, ".frame"), { timeout: 5_000 }).toBe("rgb(10, 22, 18)");
  expect(await painted(opened, "html")).toBe("rgb(10, 22, 18)");
  expect(await painted(opened, ".frame-content-shell")).toBe("rgb(10, 22, 18)");
});

it.each<[Scheme, string]>([
  ["light", "/img/logo_vantrel.png"],
  ["dark", "/img/logo_vantrelDarkmode.png"],
])("the %s frame shows its own logo, unfiltered", async (scheme, logo) => {
  const opened = await openScreen(SCREENS.find((s) => s.name === "meetings") as Screen, scheme);
  const shown = await opened.page.evaluate(() =>
    [...document.querySelectorAll<HTMLImageElement>(".frame-logo img")].filter((img) => img.getBoundingClientRect().width > 0).map((img) => [new URL(img.src).pathname, getComputedStyle(img).filter]),
  );
  expect(shown).toEqual([[logo, "none"]]);
});
