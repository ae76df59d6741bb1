// The organisation administration in Chromium against the stand-in
// (tests/support/page_routes_org_admin.py): the access rule from the user's
// scope, the counters of the navigation, the dashboard's cards, the look
// inherited from an ancestor, and the navigation by keyboard. The stand-in
// answers only for an organisation that the bearer's admin_scope covers;
// 120 unread alerts show as "99+".

import { beforeEach, expect, it } from "vitest";

import { newContext, watch, type Opened } from "./harness";
import { arrangeOrgAdmin, openOrgArea, ORG_ADMIN, ORG_ADMIN_TOKEN, orgAdminDesktop, scopeOf } from "./orgAdminSession";
import { pageSuite } from "./suite";

const pages = pageSuite();
const timeline = (count: number) => Array.from({ length: count }, (_, i) => ({ date: `2026-11-${String(i + 1).padStart(2, "0")}`, minutes: (i % 4) * 15 }));

const ORGANISATIONS = [
  { id: "root", name: "Groupe Horizon", brand_color: "#7c3aed" },
  { id: "mid", name: "Filiale Sud", parent_organization_id: "root" },
  {
    id: "sub",
    name: "Équipe Lyon",
    parent_organization_id: "mid",
    alerts_unread: 120,
    support_unread: 3,
    metrics: {
      nb_members: 1234,
      nb_meetings: 56,
      total_minutes: 90,
      sub_org_count: 2,
      timeline: timeline(20),
      top_contributors: [
        { user_id: "u1", email: "ana@example.fr", full_name: "Ana Lima", minutes: 75 },
        { user_id: "u2", email: "ben@example.fr", full_name: null, minutes: 15 },
      ],
    },
    quota: { has_quota: true, monthly_minutes_included: 600, minutes_used: 450, percent_used: 75, over_quota: false, projected_overage: 120, projected_minutes_end_of_period: 720, days_remaining: 9 },
  },
];

const AREA_NAV = "Administration de l'organisation";
const path = (o: Opened) => o.page.evaluate(() => location.pathname);
const orgReads = (org: string, what: string) => pages.requests().filter((r) => r.method === "GET" && r.path === `/api/org/${org}/${what}`).length;

async function openArea(at: string, options: { audit?: boolean; width?: number } = {}): Promise<Opened> {
  const opened = await pages.open(at, { desktop: orgAdminDesktop(), ...options });
  opened.page.setDefaultTimeout(8_000);
  return opened;
}

const openFrame = (at: string, options: { audit?: boolean; width?: number } = {}) => openOrgArea(pages, at, options);

beforeEach(async () => {
  await arrangeOrgAdmin(pages, scopeOf(["sub"]), ORGANISATIONS);
});

it.each([
  ["a scope listing other organisations only", scopeOf(["elsewhere", "root"])],
  ["a super-administrator's scope listing no organisation", scopeOf([], true)],
])('%s sends the user to "/" in place of the area, reading nothing of it', async (_name, scope) => {
  await arrangeOrgAdmin(pages, scope, ORGANISATIONS);
  const opened = await openArea("/org/sub/admin/alerts");
  await expect.poll(() => path(opened)).toBe("/");
  await opened.page.getByRole("navigation", { name: "Navigation principale" }).waitFor();
  // The area's entry was replaced, not stacked (the router counts its entries in the history's state).
  expect(await opened.page.evaluate(() => (history.state as { idx?: number } | null)?.idx)).toBe(0);
  expect(orgReads("sub", "dashboard") + orgReads("sub", "breadcrumb") + orgReads("sub", "alerts/unread-count")).toBe(0);
});

it('reads the scope again on entering another organisation: a right lost since sends the user to "/"', async () => {
  await arrangeOrgAdmin(pages, scopeOf(["sub", "mid"]), ORGANISATIONS);
  const opened = await openFrame("/org/sub/admin");
  const crumbs = opened.page.getByRole("navigation", { name: "Fil d'Ariane" });
  await crumbs.getByRole("link", { name: "Filiale Sud" }).waitFor();
  const user = { ...ORG_ADMIN, admin_scope: scopeOf(["sub"]) };
  await pages.world().standIn.setState({ users: { [ORG_ADMIN_TOKEN]: user, [`${ORG_ADMIN_TOKEN}.refreshed`]: user } });
  await crumbs.getByRole("link", { name: "Filiale Sud" }).click();
  await expect.poll(() => path(opened)).toBe("/");
  await opened.page.getByRole("navigation", { name: "Navigation principale" }).waitFor();
  // Nothing of the organisation was asked for with the stale right.
  expect(pages.requests().filter((r) => r.path.startsWith("/api/org/mid/"))).toEqual([]);
});

it('shows 120 unread alerts as "99+", the tickets\' count, and reads both again at each change of address', async () => {
  const opened = await openFrame("/org/sub/admin", { audit: true });
  const { page } = opened;
  const nav = page.getByRole("navigation", { name: AREA_NAV });
  await expect.poll(() => nav.getByRole("link", { name: /^Alertes/ }).textContent()).toBe("Alertes99+");
  await expect.poll(() => nav.getByRole("link", { name: /^Support/ }).textContent()).toBe("Support3");
  expect(await nav.getByRole("link").allTextContents()).toEqual(["Dashboard", "Organisation", "Membres", "Dossiers", "Templates", "Dictionnaire", "Métriques", "Alertes99+", "Journal", "Support3"]);
  expect(await nav.getByRole("link", { name: "Dashboard" }).getAttribute("aria-current")).toBe("page");

  // Everything read: a counter of 0 is not shown.
  await pages.world().standIn.post("/__org_admin/state", { organizations: ORGANISATIONS.map((org) => (org.id === "sub" ? { ...org, alerts_unread: 0, support_unread: 100 } : org)) });
  const before = orgReads("sub", "alerts/unread-count");
  await nav.getByRole("link", { name: "Membres" }).click();
  await expect.poll(() => path(opened)).toBe("/org/sub/admin/members");
  await expect.poll(() => nav.getByRole("link", { name: /^Support/ }).textContent()).toBe("Support99+");
  expect(await nav.getByRole("link", { name: /^Alertes/ }).textContent()).toBe("Alertes");
  expect(orgReads("sub", "alerts/unread-count")).toBe(before + 1);
  expect(await nav.getByRole("link", { name: "Dashboard" }).getAttribute("aria-current")).toBeNull();
  expect(await nav.getByRole("link", { name: "Membres" }).getAttribute("aria-current")).toBe("page");
  // The frame's counters ask for the descendants' alerts.
  expect(
    pages
      .requests()
      .filter((r) => r.path === "/api/org/sub/alerts/unread-count")
      .every((r) => r.query === "include_descendants=true"),
  ).toBe(true);
});

it("draws the dashboard: grouped figures, the allowance at 75 % with its projection, dots on every other of 20 points, the podium", async () => {
  const opened = await openFrame("/org/sub/admin");
  const { page } = opened;
  await page.getByRole("heading", { name: "Dashboard" }).waitFor();
  await page.getByText("Vue agrégée — aucun contenu privé n'est exposé.").waitFor();
  // fr-FR groups with a narrow no-break space.
  await page.getByText("1\u202f234").waitFor();
  await page.getByText("90 min · 30 derniers jours").waitFor();
  expect(await page.locator(".org-admin-figure__value").allTextContents()).toEqual(["1\u202f234", "56", "1h 30min", "2"]);

  const allowance = page.getByRole("region", { name: "Pack d'heures" });
  await allowance.getByText("9 jours restants dans la période").waitFor();
  expect(await allowance.getAttribute("data-tone")).toBe("amber");
  await allowance.getByText("Projection +2h").waitFor();
  expect(await allowance.getByText(/^Dépassement/).count()).toBe(0);
  // The minutes used count up to their value.
  await expect.poll(() => allowance.locator(".org-admin-allowance__used strong").textContent()).toBe("7h 30min");
  await allowance.getByText("75,0% utilisé").waitFor();
  await allowance.getByText("Projection fin de mois : 12h").waitFor();

  const chart = page.getByRole("img", { name: "Usage — minutes par jour" });
  expect(await chart.getAttribute("viewBox")).toBe("0 0 100 100");
  expect(await chart.locator("circle").count()).toBe(10);
  expect(await chart.locator("line").count()).toBe(3);
  expect(await page.locator(".org-admin-usage__dates").textContent()).toBe("1 nov.20 nov.");

  const podium = page.getByRole("region", { name: "Top 3 contributeurs" }).getByRole("listitem");
  expect(await podium.allTextContents()).toEqual(["1Ana Limaana@example.fr1h 15min75 min", "2ben@example.frben@example.fr15 min"]);

  // Another period reads the dashboard of 7 days.
  await page.getByRole("button", { name: "7j" }).click();
  await page.getByText("Sur 7 derniers jours").waitFor();
  // The label follows the click at once; the read reaches the stand-in's log after it.
  await expect.poll(() => pages.requests().some((r) => r.path === "/api/org/sub/dashboard" && r.query === "days=7")).toBe(true);
});

it.each([
  ["counts the minutes used up to their value", "no-preference", true],
  ["shows the minutes used at once under reduced motion", "reduce", false],
] as const)("%s", async (_name, reducedMotion, counted) => {
  const { context, desktop } = await newContext(pages.world(), { desktop: orgAdminDesktop() });
  const page = await context.newPage();
  const opened = pages.adopt(await watch(page, context, desktop));
  await page.emulateMedia({ reducedMotion });
  // Every text the minutes used show, from the first.
  await page.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { usedTexts: string[] }).usedTexts = seen;
    new MutationObserver(() => {
      const text = document.querySelector(".org-admin-allowance__used strong")?.textContent;
      if (text && seen.at(-1) !== text) seen.push(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  await page.goto(`${pages.world().assetsUrl}/org/sub/admin`);
  const texts = () => opened.page.evaluate(() => (window as unknown as { usedTexts: string[] }).usedTexts);
  await expect.poll(async () => (await texts()).at(-1)).toBe("7h 30min");
  expect((await texts()).length > 1).toBe(counted);
});

it("a sub-organisation without logo or colour takes its ancestor's colour, and its breadcrumb leads to the ancestors", async () => {
  await arrangeOrgAdmin(pages, scopeOf(["root"], true), ORGANISATIONS);
  const opened = await openFrame("/org/sub/admin", { audit: true });
  const { page } = opened;
  const badge = page.getByRole("banner").locator(".org-logo-badge");
  await expect.poll(() => badge.evaluate((node) => getComputedStyle(node).backgroundColor)).toBe("rgb(124, 58, 237)");
  expect(await badge.textContent()).toBe("É");
  expect(orgReads("root", "tree")).toBe(1);
  const crumbs = page.getByRole("navigation", { name: "Fil d'Ariane" });
  expect(await crumbs.getByRole("link").evaluateAll((links) => links.map((link) => [link.textContent, link.getAttribute("href")]))).toEqual([
    ["Groupe Horizon", "/org/root/admin"],
    ["Filiale Sud", "/org/mid/admin"],
  ]);
  expect(await crumbs.locator("strong").textContent()).toBe("Équipe Lyon");
  // The chart takes the same colour.
  expect(await page.locator(".org-admin-usage__line").evaluate((line) => getComputedStyle(line).stroke)).toBe("rgb(124, 58, 237)");

  await crumbs.getByRole("link", { name: "Filiale Sud" }).click();
  await expect.poll(() => path(opened)).toBe("/org/mid/admin");
  await expect.poll(() => crumbs.locator("strong").textContent()).toBe("Filiale Sud");
  await expect.poll(() => badge.evaluate((node) => getComputedStyle(node).backgroundColor)).toBe("rgb(124, 58, 237)");
});

it("a failed breadcrumb is logged and the frame shows without it", async () => {
  await pages.world().standIn.script({ method: "GET", path: "/api/org/sub/breadcrumb", responses: [{ status: 500, body: { detail: "boom" } }] });
  const opened = await openFrame("/org/sub/admin");
  await opened.page.getByRole("heading", { name: "Dashboard" }).waitFor();
  expect(await opened.page.getByRole("navigation", { name: "Fil d'Ariane" }).locator("strong").textContent()).toBe("Équipe Lyon");
  await expect
    .poll(() =>
      opened.desktop
        .callsOf("log_write")
        .map((call) => String(call.args.message))
        .filter((line) => line.startsWith("[OrgAdminLayout]")),
    )
    .toEqual([expect.stringContaining("[OrgAdminLayout] getOrgBreadcrumb failed")]);
});

it("a failed read of the period's dashboard shows its text, and a failed allowance read shows no allowance", async () => {
  // The frame's first read passes; the dashboard page's own read fails.
  await pages.world().standIn.script({ method: "GET", path: "/api/org/sub/dashboard", responses: [{ route: true }, { status: 500, body: { detail: "boom" } }] });
  await pages.world().standIn.script({ method: "GET", path: "/api/org/sub/quota", responses: [{ status: 500, body: { detail: "boom" } }], then: "repeat_last" });
  const opened = await openFrame("/org/sub/admin");
  const { page } = opened;
  await page.getByRole("alert").filter({ hasText: "Impossible de charger les métriques de l'organisation." }).waitFor();
  // Another period reads again: the dashboard is back, the allowance still none.
  await page.getByRole("button", { name: "90j" }).click();
  await page.getByText("Sur 90 derniers jours").waitFor();
  expect(await page.getByRole("region", { name: "Pack d'heures" }).count()).toBe(0);
  expect(await page.getByRole("alert").filter({ hasText: "Impossible de charger" }).count()).toBe(0);
});

it("runs the navigation from the keyboard: Tab reaches each entry with a focus ring, Enter opens it", async () => {
  const opened = await openFrame("/org/sub/admin");
  const { page } = opened;
  const focusedText = () => page.evaluate(() => document.activeElement?.textContent ?? "");
  let steps = 0;
  while ((await focusedText()) !== "Membres" && steps < 30) {
    await page.keyboard.press("Tab");
    steps += 1;
  }
  expect(await focusedText()).toBe("Membres");
  expect(await page.evaluate(() => getComputedStyle(document.activeElement as Element).outlineStyle)).toBe("solid");
  await page.keyboard.press("Enter");
  await expect.poll(() => path(opened)).toBe("/org/sub/admin/members");
  await page.getByRole("heading", { name: "Membres" }).waitFor();
  // On to "Journal" and back to the dashboard, the keyboard alone.
  for (let i = 0; i < 6 && (await focusedText()) !== "Journal"; i++) await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await expect.poll(() => path(opened)).toBe("/org/sub/admin/audit");
  await page.keyboard.press("Shift+Tab");
  for (let i = 0; i < 12 && (await focusedText()) !== "Dashboard"; i++) await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Enter");
  await expect.poll(() => path(opened)).toBe("/org/sub/admin");
  await page.getByRole("heading", { name: "Dashboard" }).waitFor();
});

it('hides the navigation on a narrow window, and "Retour à l\'application" leads to "/"', async () => {
  const opened = await openFrame("/org/sub/admin", { width: 560 });
  const { page } = opened;
  await page.getByRole("heading", { name: "Dashboard" }).waitFor();
  expect(await page.locator(".org-admin-nav").isVisible()).toBe(false);
  await page.getByRole("button", { name: "Retour à l'application" }).click();
  await expect.poll(() => path(opened)).toBe("/");
});

// The tree and members pages of the area.
const ROOT_TEAM = { id: "root", name: "Groupe Horizon", brand_color: "#7c3aed", members: [{ user_id: "u1", email: "ana@example.fr", full_name: "Ana Lima", role: "admin" }] };
const TEAMS = [ROOT_TEAM, { id: "nord", name: "Filiale Nord", parent_organization_id: "root", members: [] }, { id: "lille", name: "Équipe Lille", parent_organization_id: "nord", members: [] }];
const patches = () => pages.requests().filter((r) => r.method === "PATCH");

it("a card dropped on one of its own descendants is refused at once: nothing asked, no PATCH; elsewhere the move is asked first", async () => {
  await arrangeOrgAdmin(pages, scopeOf(["root"]), TEAMS);
  const { page } = await openFrame("/org/root/admin/tree");
  const card = (id: string) => page.locator(`[data-node-id="${id}"]`).first();
  await card("lille").waitFor();
  await card("nord").dragTo(card("lille"));
  await page.getByText("Déplacement refusé (cycle détecté ou permission).").waitFor();
  expect(await page.getByRole("alertdialog").count()).toBe(0);
  expect(patches()).toEqual([]);
  // Onto the root, its parent's parent: asked, and "Annuler" sends nothing.
  await card("lille").dragTo(card("root"));
  const ask = page.getByRole("alertdialog");
  await ask.getByText("Déplacer « Équipe Lille » sous « Groupe Horizon » ?").waitFor();
  await ask.getByRole("button", { name: "Annuler" }).click();
  expect(patches()).toEqual([]);
});

it("demoting the only admin asks first; one of two admins is demoted without a question", async () => {
  await arrangeOrgAdmin(pages, scopeOf(["root"]), TEAMS);
  const { page } = await openFrame("/org/root/admin/members");
  const demote = async (name: string) => {
    await page.getByRole("button", { name: `Actions pour ${name}` }).click();
    await page.getByRole("menuitem", { name: /^Rétrograder en membre/ }).click();
  };
  await demote("Ana Lima");
  const ask = page.getByRole("alertdialog");
  await ask.waitFor();
  await ask.getByRole("button", { name: "Annuler" }).click();
  expect(patches()).toEqual([]);

  await arrangeOrgAdmin(pages, scopeOf(["root"]), [
    { ...ROOT_TEAM, members: [...ROOT_TEAM.members, { user_id: "u2", email: "bruno@example.fr", full_name: "Bruno Roy", role: "admin" }] },
    ...TEAMS.slice(1),
  ]);
  await page.reload();
  await demote("Ana Lima");
  await expect.poll(() => patches().map((r) => [r.path, (r as unknown as { body_json: unknown }).body_json])).toEqual([["/api/org/root/members/u1", { role: "membre" }]]);
  expect(await page.getByRole("alertdialog").count()).toBe(0);
});

it("a refused role change shows the backend's reason without its status, and an invitation refused with 404 says the account is missing", async () => {
  await arrangeOrgAdmin(pages, scopeOf(["root"]), [
    { ...ROOT_TEAM, members: [...ROOT_TEAM.members, { user_id: "u2", email: "bruno@example.fr", full_name: "Bruno Roy", role: "membre" }] },
    ...TEAMS.slice(1),
  ]);
  const { standIn } = pages.world();
  await standIn.script({ method: "PATCH", path: "/api/org/root/members/u2", responses: [{ status: 403, body: { detail: "HTTP 403 - Action réservée au propriétaire" } }], then: "repeat_last" });
  await standIn.script({ method: "POST", path: "/api/org/root/members", responses: [{ status: 404, body: { detail: "Not Found" } }] });
  const { page } = await openFrame("/org/root/admin/members");
  await page.getByRole("button", { name: "Actions pour Bruno Roy" }).click();
  await page.getByRole("menuitem", { name: /^Promouvoir admin/ }).click();
  await page.getByText("Action réservée au propriétaire", { exact: true }).waitFor();
  expect(await page.getByText(/HTTP 403/).count()).toBe(0);

  await page.getByRole("button", { name: "Inviter un membre" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByLabel("Email du membre").fill("inconnu@example.fr");
  await dialog.getByRole("button", { name: "Envoyer l'invitation" }).click();
  await dialog.getByText("Cet utilisateur n'a pas de compte Vantrel. Il doit s'inscrire d'abord.").waitFor();
  expect(pages.requests().filter((r) => r.method === "POST" && r.path === "/api/org/root/members")).toHaveLength(1);
});

it("a refused reply to a support ticket shows the backend's reason in its pop-up, never an object", async () => {
  await arrangeOrgAdmin(pages, scopeOf(["root"]), TEAMS);
  const ticket = {
    id: "t1",
    title: "Export cassé",
    status: "open",
    organization_id: "root",
    messages: [{ id: "m1", author_role: "org_admin", author_name: "Claire", body: "L'export ne marche plus.", created_at: new Date().toISOString() }],
  };
  const { standIn } = pages.world();
  await standIn.script({ method: "GET", path: "/api/org/root/support-tickets", responses: [{ status: 200, body: { tickets: [ticket] } }], then: "repeat_last" });
  await standIn.script({ method: "GET", path: "/api/org/root/support-tickets/t1", responses: [{ status: 200, body: ticket }], then: "repeat_last" });
  await standIn.script({ method: "POST", path: "/api/org/root/support-tickets/t1/messages", responses: [{ status: 429, body: { detail: "Trop de messages, patientez une minute" } }] });
  const { page } = await openFrame("/org/root/admin/support?ticket=t1");
  await page.getByText("L'export ne marche plus.").waitFor();
  await page.getByRole("textbox", { name: "Votre message…" }).fill("Toujours cassé");
  await page.getByRole("button", { name: "Envoyer" }).click();
  await page.getByRole("status").filter({ hasText: "Impossible d'envoyer le message" }).getByText("Trop de messages, patientez une minute").waitFor();
  expect(await page.getByText("[object Object]").count()).toBe(0);
});
