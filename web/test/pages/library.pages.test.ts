// The dictionary and the template requests in Chromium against the
// stand-in: a word the organisation already holds (in another case) is
// refused and a new one sends the whole list; after a failed first read
// nothing can be changed; the typing hands' animation plays under the
// program's policy (the player's module served as WebAssembly) and is
// cancelled without an error when the user leaves first; the template
// request goes to the maker's site without the session, and says so.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { newContext, watch, type Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const requests = () => pages.requests();
const wordSaves = () =>
  requests()
    .filter((r) => r.method === "PUT" && r.path === "/profile/context-bias-words")
    .map((r) => (r as unknown as { body_json: unknown }).body_json);

beforeEach(async () => {
  await pages.world().standIn.reset();
  await pages.world().standIn.setState({ users: { "t-marie": { id: 1, email: "marie@example.fr", is_admin: false } } });
});

// The library routes' own state (tests/support/page_routes_library.py).
const libraryState = (state: object) => pages.world().standIn.post("/__library/state", state);

async function signedInAt(path: string, audit = false): Promise<Opened> {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: "t-marie" });
  return pages.open(path, { desktop, audit });
}

const toast = (o: Opened, text: string) => o.page.locator(".toast").filter({ hasText: text });

it("a word the organisation holds, in another case, is refused; a new one sends the whole list", async () => {
  await libraryState({ words: ["due diligence"], org_words: ["EBITDA"] });
  const opened = await signedInAt("/dictionary", true);
  const { page } = opened;
  await page.getByRole("heading", { name: "Apprenez vos mots à Vantrel" }).waitFor();
  await page.locator(".chip-org", { hasText: "EBITDA" }).waitFor();
  expect(await page.locator(".chip-org").getAttribute("title")).toBe("Attribué par votre organisation");
  const field = page.getByLabel("Nouveau mot");
  await field.fill("ebitda");
  await field.press("Enter");
  await toast(opened, "Ce mot existe déjà dans la liste").waitFor();
  expect(await toast(opened, "Erreur").count()).toBe(1);
  await field.fill("  earn-out ");
  await page.getByRole("button", { name: "Ajouter", exact: true }).click();
  await toast(opened, "« earn-out » a été ajouté à votre dictionnaire").waitFor();
  await expect.poll(wordSaves).toEqual([{ words: ["due diligence", "earn-out"] }]);
  expect(await field.inputValue()).toBe("");
  expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Nouveau mot");
});

it("after a failed first read nothing can be changed and no list is sent; a read that succeeds opens editing", async () => {
  await libraryState({ words: ["KPI", "RGPD"], org_words: [] });
  await pages.world().standIn.script({ method: "GET", path: "/profile/context-bias-words", responses: [{ status: 500, body: { detail: "panne" } }] });
  const opened = await signedInAt("/dictionary");
  const { page } = opened;
  const failure = page.getByRole("alert").filter({ hasText: "Impossible de charger votre vocabulaire" });
  await failure.waitFor();
  const field = page.getByLabel("Nouveau mot");
  // Whatever the user tries, the page holds no list to send.
  await field.fill("NDA", { force: true }).catch(() => undefined);
  await field.press("Enter").catch(() => undefined);
  await page
    .getByRole("button", { name: /^\+ / })
    .first()
    .click({ timeout: 1_000 })
    .catch(() => undefined);
  const fieldDisabled = await field.isDisabled();
  const examples = await page.getByRole("button", { name: /^\+ / }).count();
  // The retry is the next request the page makes: every request before it
  // reached the stand-in first, and none may be a save.
  const reads = () => requests().filter((r) => r.method === "GET" && r.path === "/profile/context-bias-words").length;
  await page.getByRole("button", { name: "Réessayer" }).click();
  await expect.poll(reads).toBe(2);
  expect(wordSaves()).toEqual([]);
  expect([fieldDisabled, examples]).toEqual([true, 0]);
  await page.locator(".chip-own", { hasText: "RGPD" }).waitFor();
  await field.fill("NDA");
  await field.press("Enter");
  await expect.poll(wordSaves).toEqual([{ words: ["KPI", "RGPD", "NDA"] }]);
  // The read failure was logged; Chromium reports the 500 too.
  const logged = opened.desktop.callsOf("log_write").map((call) => String(call.args.message));
  expect(logged.filter((line) => line.includes("vocabulaire"))).toEqual(["Impossible de charger le vocabulaire: BackendRefusal 500: panne"]);
  opened.faults.splice(0, opened.faults.length, ...opened.faults.filter((fault) => !fault.includes("Impossible de charger le vocabulaire:")));
});

it("the typing hands play under the program's policy, the player's module served as WebAssembly", async () => {
  await libraryState({ words: [], org_words: [] });
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: "t-marie" });
  const { context } = await newContext(pages.world(), { desktop });
  const page = await context.newPage();
  pages.adopt(await watch(page, context, desktop));
  const served: [string, string | undefined][] = [];
  page.on("response", (answer) => {
    const path = new URL(answer.url()).pathname;
    if (path === "/dotlottie-player.wasm" || path === "/animations/typing-hands.json") served.push([path, answer.headers()["content-type"]]);
  });
  await page.goto(`${pages.world().assetsUrl}/dictionary`);
  const animation = page.locator(".dictionary-animation");
  await expect.poll(() => animation.getAttribute("data-lottie")).toBe("ready");
  expect(served.sort()).toEqual([
    ["/animations/typing-hands.json", "application/json"],
    ["/dotlottie-player.wasm", "application/wasm"],
  ]);
  // Two pictures of the canvas a moment apart: something is drawn, and it moves.
  const picture = () => animation.locator("canvas").evaluate((canvas: HTMLCanvasElement) => canvas.toDataURL());
  const first = await picture();
  await expect.poll(picture).not.toBe(first);
  const drawn = await animation.locator("canvas").evaluate((canvas: HTMLCanvasElement) => {
    const data = canvas.getContext("2d")?.getImageData(0, 0, canvas.width, canvas.height).data ?? new Uint8ClampedArray();
    let opaque = 0;
    for (let i = 3; i < data.length; i += 4) if ((data[i] ?? 0) > 0) opaque++;
    return opaque;
  });
  expect(drawn).toBeGreaterThan(1_000);
  expect(await animation.evaluate((element) => getComputedStyle(element).opacity)).toBe("0.3");
  // The examples are offered while both lists are empty.
  await page.getByRole("heading", { name: "Essayez avec ces exemples" }).waitFor();
});

it("leaving the dictionary before its animation has arrived cancels it without an error", async () => {
  await libraryState({ words: [], org_words: [] });
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: "t-marie" });
  const { context } = await newContext(pages.world(), { desktop });
  const page = await context.newPage();
  const opened = pages.adopt(await watch(page, context, desktop));
  let asked = (): void => undefined;
  const requested = new Promise<void>((resolve) => (asked = resolve));
  // The animation's data is held back: the user leaves while it loads.
  await context.route("**/animations/typing-hands.json", () => asked());
  const cancelled = page.waitForEvent("requestfailed", (request) => request.url().endsWith("/animations/typing-hands.json"));
  await page.goto(`${pages.world().assetsUrl}/dictionary`);
  await requested;
  await page.getByRole("link", { name: "Dossiers" }).click();
  await expect.poll(() => page.evaluate(() => location.pathname)).toBe("/dossiers");
  await cancelled;
  // Whatever the page logged about it reached the test before this answer.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  expect(opened.faults).toEqual([]);
});

it("the template request goes to the maker without the session, and says so", async () => {
  const opened = await signedInAt("/templates", true);
  const { page } = opened;
  await page.getByRole("heading", { name: "Modèles de synthèse sur mesure" }).waitFor();
  await expect.poll(() => page.locator("img.logo-light").evaluate((image: HTMLImageElement) => image.naturalWidth)).toBeGreaterThan(0);
  await page.getByRole("button", { name: "Format personnalisé" }).click();
  await page.getByRole("button", { name: "Autre" }).click();
  await page.getByLabel("Nom *").fill("Marie Curie");
  await page.getByLabel("Email *").fill("marie@example.fr");
  await page.getByLabel("Téléphone").fill("0612345");
  await page.getByRole("button", { name: "Envoyer ma demande" }).click();
  await page.getByRole("alert").filter({ hasText: "Numéro incomplet" }).waitFor();
  expect(await opened.accessibility()).toEqual([]);
  await page.getByLabel("Téléphone").fill("06 12 34 57 89");
  expect(await page.getByRole("alert").filter({ hasText: "Numéro incomplet" }).count()).toBe(0);
  await page.getByRole("button", { name: "Envoyer ma demande" }).click();
  await page.getByText("Message envoyé !").waitFor();
  const sent = requests().filter((r) => r.path === "/api/contact/send");
  expect(sent.map((r) => r.headers.some(([name]) => name.toLowerCase() === "authorization"))).toEqual([false]);
  expect((sent[0] as unknown as { body_json: unknown }).body_json).toEqual({
    name: "Marie Curie",
    email: "marie@example.fr",
    company: "",
    phone: "6 12 34 57 89",
    message: "Demande d'information sur les modèles personnalisés.",
    categories: ["Format personnalisé", "Autre"],
    subject: "Demande de modèle de synthèse personnalisé",
  });
});
