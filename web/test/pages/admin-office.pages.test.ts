// The back office in Chromium for an administrator: the page's settings
// file names the account (the test serves its own copy of that one file; the
// shipped one names nobody), and the stand-in's back-office routes
// (tests/support/page_routes_admin.py) answer for a bearer whose user is an
// administrator there, and refuse every other with 403.

import { beforeEach, expect, it } from "vitest";

import { CUT_CONNECTION, dropFaults, FAILED_READS, type Opened } from "./harness";
import { ADMIN_TOKEN, arrangeAdmin, openAsAdministrator as openAs, type AdminArrangement } from "./adminSession";
import { pageSuite } from "./suite";

const pages = pageSuite();

const arrange = (options: AdminArrangement = {}) => arrangeAdmin(pages, options);
const openAsAdministrator = (path: string, options: { clock?: boolean; audit?: boolean } = {}) => openAs(pages, path, options);

beforeEach(() => arrange());

const adminCalls = (method: string, path: string) => pages.requests().filter((request) => request.method === method && request.path === path);
const queryOf = (request: { query?: string }) => new URLSearchParams(request.query ?? "");

it("the administrator sees the back-office entry and the users tab, which the audit finds clean", async () => {
  await arrange({ named: [{ id: 2, email: "bernard@example.com", full_name: "Bernard Dupont" }] });
  const { page } = await openAsAdministrator("/", { audit: true });
  await page.getByRole("link", { name: "Administration" }).click();
  await page.getByRole("cell", { name: /Bernard Dupont/ }).waitFor();
  expect(new URL(page.url()).pathname).toBe("/admin");
  expect(adminCalls("GET", "/admin/users").map((request) => queryOf(request).get("page"))).toEqual(["1"]);
});

it("typing a search sends one request, 500 ms after the last key, for page 1", async () => {
  await arrange({ users: 120, named: [{ id: 7, email: "alice@example.com", full_name: "Alice Durand" }] });
  const opened = await openAsAdministrator("/admin", { clock: true });
  const { page } = opened;
  await page.getByRole("button", { name: "Page suivante" }).click();
  await page.getByText("Page 2 sur 3").waitFor();
  const searches = () => adminCalls("GET", "/admin/users").filter((request) => queryOf(request).has("search"));

  await opened.pauseClock();
  await page.getByRole("searchbox", { name: "Rechercher un utilisateur" }).pressSequentially("alice");
  await page.clock.runFor(499);
  // A request of the stand-in's own made after the 499 ms: a search sent by
  // then would be in the log before it.
  await page.evaluate(async () => {
    await fetch("https://api.vantrel.app/api/health");
  });
  expect(searches()).toEqual([]);

  await page.clock.runFor(1);
  await page.getByRole("cell", { name: /Alice Durand/ }).waitFor();
  const sent = searches();
  expect(sent.map((request) => [queryOf(request).get("search"), queryOf(request).get("page")])).toEqual([["alice", "1"]]);
  const marker = pages.requests().find((request) => request.path === "/api/health");
  expect(marker?.seq).toBeLessThan(sent[0]?.seq ?? 0);
});

it("25,000 users load in three requests of 10,000 for the actions tabs", async () => {
  await arrange({ users: 25_000 });
  const { page } = await openAsAdministrator("/admin?tab=actions&subtab=transcription");
  // The list draws only the rows in view; each tells the size of the whole.
  const first = page.getByRole("listbox", { name: "Utilisateur" }).getByRole("option").first();
  await expect.poll(() => first.getAttribute("aria-setsize")).toBe("25000");
  const reads = adminCalls("GET", "/admin/users").filter((request) => queryOf(request).get("limit") === "10000");
  expect(reads.map((request) => queryOf(request).get("page"))).toEqual(["1", "2", "3"]);
});

it("the transcription sub-tab's list of 10,000 reaches a user deep in it by the filter, by scrolling and by the keyboard, and shows the choice", async () => {
  await arrange({ users: 10_000 });
  const { page } = await openAsAdministrator("/admin?tab=actions&subtab=transcription", { audit: true });
  const everyone = page.getByRole("listbox", { name: "Utilisateur" });
  const options = everyone.getByRole("option");
  await expect.poll(() => options.first().getAttribute("aria-setsize")).toBe("10000");
  expect(await options.count()).toBeLessThan(40);
  const line = (n: number) => `Utilisateur ${String(n)} (user${String(n)}@example.com) - [AssemblyAI]`;
  const chosen = everyone.locator('[role="option"][aria-selected="true"]');

  // By the filter: the one match, chosen by pointer, drives the sub-tab and
  // stays chosen, scrolled into view, once the filter is cleared.
  const filter = page.getByRole("searchbox", { name: "Rechercher un utilisateur" });
  await filter.fill("user9876@");
  await expect.poll(() => options.allTextContents()).toEqual([line(9876)]);
  await options.first().click();
  await page.getByText("Provider actuel de Utilisateur 9876").waitFor();
  expect(await page.getByRole("button", { name: /^AssemblyAI/ }).getAttribute("aria-pressed")).toBe("true");
  await filter.fill("");
  await expect.poll(() => options.first().getAttribute("aria-setsize")).toBe("10000");
  await expect.poll(() => chosen.allTextContents()).toEqual([line(9876)]);
  expect(await chosen.getAttribute("aria-posinset")).toBe("9876");
  await page.getByText(line(9876), { exact: true }).and(page.locator("p")).waitFor();

  // By scrolling: the last user is drawn at the bottom.
  await everyone.evaluate((list) => list.scrollTo(0, list.scrollHeight));
  await everyone.getByRole("option", { name: line(10_000) }).waitFor();

  // By the keyboard: Tab from the filter, End, two rows up, Enter; the
  // active row is the list's active descendant and shows its focus.
  await filter.focus();
  await page.keyboard.press("Tab");
  expect(await everyone.evaluate((list) => list === document.activeElement && list.matches(":focus-visible"))).toBe(true);
  for (const key of ["Home", "End", "ArrowUp", "ArrowUp"]) await page.keyboard.press(key);
  const active = () =>
    everyone.evaluate((list) => {
      const row = document.getElementById(list.getAttribute("aria-activedescendant") ?? "");
      const style = row ? getComputedStyle(row) : null;
      return { text: row?.textContent ?? null, outline: style ? style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2 : false };
    });
  await expect.poll(active).toEqual({ text: line(9998), outline: true });
  await page.keyboard.press("Enter");
  await page.getByText("Provider actuel de Utilisateur 9998").waitFor();
  await expect.poll(() => chosen.allTextContents()).toEqual([line(9998)]);
  for (const key of ["Home", "ArrowDown", "PageDown"]) await page.keyboard.press(key);
  await expect.poll(active).toEqual({ text: line(10), outline: true });
  await page.keyboard.press(" ");
  await page.getByText(/Provider actuel de Utilisateur 10\b/).waitFor();
});

it("the Word Boost list of 10,000 ticks and unticks users by pointer and keyboard, deep in it too", async () => {
  await arrange({ users: 10_000 });
  const { page } = await openAsAdministrator("/admin?tab=actions&subtab=word_boost");
  const count = (n: number, m: number) => page.getByText(`${String(n)} sélectionné(s) sur ${String(m)}`, { exact: true });
  await count(0, 10_000).waitFor();
  const everyone = page.getByRole("listbox", { name: "0 sélectionné(s) sur 10000" });
  expect(await everyone.getAttribute("aria-multiselectable")).toBe("true");
  const ticked = page.locator('[role="listbox"] [role="option"][aria-selected="true"]');

  // The search, "Sélectionner tout", then the list.
  await page.getByRole("searchbox", { name: "Rechercher un utilisateur" }).focus();
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  expect(await everyone.evaluate((list) => list === document.activeElement)).toBe(true);
  for (const key of ["End", "ArrowUp", " ", "ArrowUp", "Enter"]) await page.keyboard.press(key);
  await count(2, 10_000).waitFor();
  await expect.poll(() => ticked.allTextContents()).toEqual(["Utilisateur 9998 (user9998@example.com)", "Utilisateur 9999 (user9999@example.com)"]);
  await page.keyboard.press("Enter");
  await count(1, 10_000).waitFor();

  await page.getByRole("searchbox", { name: "Rechercher un utilisateur" }).fill("user42@");
  await count(0, 1).waitFor();
  await page.getByRole("option", { name: "Utilisateur 42 (user42@example.com)" }).click();
  await count(1, 1).waitFor();
  await page.getByRole("searchbox", { name: "Rechercher un utilisateur" }).fill("");
  await count(2, 10_000).waitFor();
});

it("creation refuses a missing password without the e-mail, and a 6 MB photo at once; the account is still made", async () => {
  const { page, desktop: shell } = await openAsAdministrator("/admin");
  await page.getByRole("button", { name: "Créer utilisateur" }).click();
  const dialog = page.getByRole("dialog", { name: "Créer un nouvel utilisateur" });
  await dialog.getByLabel("Email *").fill("nouveau@example.com");
  await dialog.getByRole("checkbox", { name: "Envoyer identifiants par email" }).uncheck();
  await dialog.getByRole("button", { name: "Créer l'utilisateur" }).click();
  await dialog.getByRole("alert").getByText("Sans envoi d'email, un mot de passe est obligatoire").waitFor();

  await dialog.getByLabel("Photo de profil").setInputFiles({ name: "grande.png", mimeType: "image/png", buffer: Buffer.alloc(6 * 1024 * 1024, 1) });
  await page.getByText("Taille maximum : 5 Mo (comme pour le profil utilisateur).").waitFor();
  expect(await dialog.getByText("grande.png").count()).toBe(0);
  expect(adminCalls("POST", "/admin/users")).toEqual([]);

  await dialog.getByLabel("Mot de passe").fill("s3cret-choisi");
  await dialog.getByRole("button", { name: "Créer l'utilisateur" }).click();
  await page.getByText("Utilisateur créé avec succès").waitFor();
  expect(adminCalls("POST", "/admin/users")).toHaveLength(1);
  expect(pages.requests().filter((request) => request.path.endsWith("/profile-picture"))).toEqual([]);
  // The page's log never carries the chosen password.
  expect(shell.callsOf("log_write").filter((call) => JSON.stringify(call.args).includes("s3cret-choisi"))).toEqual([]);
});

it('"Non" on the forced-stop question sends no DELETE; "Confirmer" sends one with the id encoded', async () => {
  const start = new Date(Date.now() - 10 * 60_000).toISOString().replace("Z", "");
  await arrange({ recordings: [{ user_id: "u/7", full_name: "Chloé Petit", user_email: "chloe@example.com", device_type: "desktop", start_time: start, session_id: "s-1" }] });
  const { page } = await openAsAdministrator("/admin?tab=recordings");
  await page
    .getByRole("cell", { name: /Chloé Petit/ })
    .first()
    .waitFor();

  await page.getByRole("button", { name: "Stop" }).click();
  const question = page.getByRole("alertdialog", { name: "Forcer l'arrêt de l'enregistrement de Chloé Petit ?" });
  await question.getByRole("button", { name: "Non" }).click();
  await question.waitFor({ state: "detached" });
  expect(pages.requests().filter((request) => request.method === "DELETE")).toEqual([]);

  await page.getByRole("button", { name: "Stop" }).click();
  await question.getByRole("button", { name: "Confirmer" }).click();
  await question.waitFor({ state: "detached" });
  expect(
    pages
      .requests()
      .filter((request) => request.method === "DELETE")
      .map((request) => request.path),
  ).toEqual(["/admin/recordings/u%2F7/force-stop"]);
});

it.each([
  ["a text detail, shown", { detail: "Accès réservé aux administrateurs" }, "Accès réservé aux administrateurs"],
  ["an object detail: the tab's fallback", { detail: { msg: "forbidden" } }, "Impossible de charger les utilisateurs"],
  ["no detail: the tab's fallback", { error: "forbidden" }, "Impossible de charger les utilisateurs"],
])("an account the page lists but the backend does not is refused there with 403 (%s)", async (_case, refusal, shown) => {
  await arrange({ backendAdmin: false, refusal });
  const opened = await openAsAdministrator("/admin");
  const { page } = opened;
  await page.getByRole("alert").getByText(shown, { exact: true }).waitFor();
  // The refusal is written to the page's log, as an error.
  expect(opened.faults.filter((fault) => fault.startsWith("console error: [AdminUsers] list failed:")).length).toBeGreaterThan(0);
  opened.faults.splice(0, opened.faults.length, ...opened.faults.filter((fault) => !fault.startsWith("console error: [AdminUsers] list failed:")));
  expect(new URL(page.url()).pathname).toBe("/admin");
  const answer = await page.evaluate(async (token) => {
    const reply = await fetch("https://api.vantrel.app/admin/users?page=1&limit=50", { headers: { Authorization: `Bearer ${token}` } });
    return [reply.status, await reply.json()] as const;
  }, ADMIN_TOKEN);
  expect(answer).toEqual([403, refusal]);
});

// What has the keyboard's focus: its landmark or group, its name, and whether it shows focus.
async function focused(page: Opened["page"]) {
  return page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    if (!element || element === document.body) return null;
    const group = element.closest("[aria-label]:is(nav, [role=toolbar], [role=dialog], [role=alertdialog])");
    const style = getComputedStyle(element);
    return {
      group: group?.getAttribute("aria-label") ?? group?.getAttribute("aria-labelledby") ?? null,
      dialog: element.closest("[role=dialog], [role=alertdialog]") !== null,
      name: element.getAttribute("aria-label") ?? element.textContent?.trim() ?? "",
      shows: element.matches(":focus-visible") && style.outlineStyle === "solid" && parseFloat(style.outlineWidth) >= 2,
    };
  });
}

it("the section list and the tab strip are reached with Tab, show their focus, and Enter chooses a tab", async () => {
  const { page } = await openAsAdministrator("/admin?tab=queue");
  await page.getByRole("toolbar", { name: "Onglets de la section" }).waitFor();
  const reached: { group: string | null; name: string; shows: boolean }[] = [];
  for (let i = 0; i < 80; i++) {
    await page.keyboard.press("Tab");
    const now = await focused(page);
    if (now && (now.group === "Navigation administration" || now.group === "Onglets de la section")) reached.push(now);
    if (now?.group === "Onglets de la section" && now.name === "Transcription") break;
  }
  expect(reached.filter((entry) => entry.group === "Navigation administration").map((entry) => entry.name)).toEqual([
    "Réduire la sidebar",
    "VVue d'ensemble",
    "UUtilisateurs",
    "OOrganisations",
    "RRéunions",
    "SSécurité & Audit",
    "SSystème",
    "CConfiguration",
  ]);
  expect(reached.filter((entry) => entry.group === "Onglets de la section").map((entry) => entry.name)).toEqual([
    "Queue",
    "Monitoring",
    "Logs",
    "Santé",
    "Audio Ops",
    "Sécurité audio (avancé)",
    "Incidents client",
    "Santé providers",
    "Transcription",
  ]);
  expect(reached.filter((entry) => !entry.shows)).toEqual([]);

  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Enter");
  await expect.poll(() => new URL(page.url()).searchParams.get("tab")).toBe("providers_health");
  expect(await page.getByRole("button", { name: "Santé providers" }).getAttribute("aria-pressed")).toBe("true");
});

it("the deletion question keeps the focus inside, and Escape answers no: nothing is deleted", async () => {
  await arrange({ named: [{ id: 2, email: "bernard@example.com", full_name: "Bernard Dupont" }] });
  const { page } = await openAsAdministrator("/admin");
  const row = page.getByRole("row", { name: /Bernard Dupont/ });
  await row.getByRole("button", { name: "Supprimer" }).focus();
  await page.keyboard.press("Enter");
  const question = page.getByRole("alertdialog", { name: "Confirmer la suppression" });
  await question.waitFor();
  expect(await focused(page)).toMatchObject({ dialog: true, name: "Annuler" });
  const inside: boolean[] = [];
  for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
    await page.keyboard.press(key);
    inside.push((await focused(page))?.dialog === true);
  }
  expect(inside).toEqual(inside.map(() => true));

  await page.keyboard.press("Escape");
  await question.waitFor({ state: "detached" });
  expect(await focused(page)).toMatchObject({ dialog: false, name: "Supprimer" });
  expect(await page.getByRole("cell", { name: /Bernard Dupont/ }).count()).toBe(1);
  expect(pages.requests().filter((request) => request.method === "DELETE")).toEqual([]);
});

it("the creation form keeps the focus inside, and Escape closes it without a request", async () => {
  const { page } = await openAsAdministrator("/admin");
  await page.getByRole("button", { name: "Créer utilisateur" }).click();
  const dialog = page.getByRole("dialog", { name: "Créer un nouvel utilisateur" });
  await dialog.getByLabel("Email *").fill("nouveau@example.com");
  const inside: boolean[] = [];
  for (let i = 0; i < 14; i++) {
    await page.keyboard.press(i < 10 ? "Tab" : "Shift+Tab");
    inside.push((await focused(page))?.dialog === true);
  }
  expect(inside).toEqual(inside.map(() => true));
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  expect(await focused(page)).toMatchObject({ dialog: false, name: "Créer utilisateur" });
  expect(adminCalls("POST", "/admin/users")).toEqual([]);
});

it("a user's record refused with 404 says the user is not found, whatever its detail; another refusal says the load failed", async () => {
  const { standIn } = pages.world();
  await standIn.script({ method: "GET", path: "/admin/users/77/details", responses: [{ status: 404, body: { detail: "User not found" } }], then: "repeat_last" });
  await standIn.script({ method: "GET", path: "/admin/users/78/details", responses: [{ status: 500, body: { detail: "Internal Server Error" } }], then: "repeat_last" });
  const opened = await openAsAdministrator("/admin/users/77");
  const { page } = opened;
  page.setDefaultTimeout(8_000);
  await page.getByRole("alert").getByText("Utilisateur non trouvé", { exact: true }).waitFor();
  await page.getByRole("link", { name: "Retour à l'admin" }).waitFor();
  await page.goto(page.url().replace("/admin/users/77", "/admin/users/78"));
  await page.getByRole("alert").getByText("Erreur lors du chargement des détails utilisateur", { exact: true }).waitFor();
  // Both failed reads are logged as errors.
  const logged = (fault: string) => fault.startsWith("console error: [UserDetails] load failed:");
  expect(opened.faults.filter(logged)).toHaveLength(2);
  opened.faults.splice(0, opened.faults.length, ...opened.faults.filter((fault) => !logged(fault)));
});

// The back office's lists that show an empty state: a failed read shows the
// failure with "Réessayer" instead, and "Réessayer" reads the list again.
const LISTS: { tab: string; path: string; failed: string; empty: string; logged: string }[] = [
  { tab: "support_tickets", path: "/admin/support-tickets", failed: "Impossible de charger les tickets.", empty: "Aucun ticket.", logged: "[SupportTickets] list failed" },
  { tab: "webhooks", path: "/admin/webhooks", failed: "Impossible de charger les webhooks.", empty: "Aucun webhook configuré.", logged: "[Webhooks] list failed" },
  { tab: "templates", path: "/api/templates/", failed: "Impossible de charger les templates. Veuillez réessayer.", empty: "Aucun template trouvé", logged: "[TemplatesTab] read failed:" },
];

it.each(LISTS.flatMap((list) => FAILED_READS.map(([how, reply]) => ({ ...list, how, reply }))))(
  'the $tab tab\'s list read $how shows the failure with "Réessayer", never the empty list',
  async ({ tab, path, failed, empty, logged, reply }) => {
    const { standIn } = pages.world();
    await standIn.script({ method: "GET", path, responses: [reply], then: "repeat_last" });
    const opened = await openAsAdministrator(`/admin?tab=${tab}`);
    const { page } = opened;
    page.setDefaultTimeout(8_000);
    const failure = page.getByRole("alert").filter({ hasText: failed });
    await failure.waitFor();
    expect(await page.getByText(empty, { exact: true }).count()).toBe(0);
    await standIn.script({ method: "GET", path, responses: [{ route: true }], then: "repeat_last" });
    await failure.getByRole("button", { name: "Réessayer" }).click();
    await page.getByText(empty, { exact: true }).waitFor();
    expect(await failure.count()).toBe(0);
    dropFaults(opened, [CUT_CONNECTION, `console error: ${logged}`]);
  },
);
