// The back office's organisation screens in Chromium against the stand-in
// (tests/support/page_routes_admin_orgs.py): the explorer over a tree with
// a cycle and a missing parent, its search showing a deep match with its
// ancestors, the allowance's hours typed with a comma, and the record page
// of an id the tree does not hold.

import { beforeEach, expect, it } from "vitest";

import { arrangeAdmin, openAsAdministrator } from "./adminSession";
import { pageSuite } from "./suite";

const pages = pageSuite();

// A root with two children and a grandchild two levels down; a node whose
// parent is not in the answer; two nodes that are each other's parent.
const NODES = [
  { id: "root", name: "Groupe Horizon", organization_code: "HORIZON", parent_organization_id: null, depth: 0, member_count: 4, sub_org_count: 2, has_admin: true },
  { id: "west", name: "Agence Ouest", organization_code: "OUEST", parent_organization_id: "root", depth: 1, member_count: 2, sub_org_count: 1, has_admin: true, minutes_30d: 90 },
  { id: "east", name: "Bureau Est", organization_code: "EST", parent_organization_id: "root", depth: 1, member_count: 1, sub_org_count: 0, has_admin: false },
  { id: "deep", name: "Équipe Nord", organization_code: "NORD-42", parent_organization_id: "west", depth: 2, member_count: 3, sub_org_count: 0, has_admin: true },
  { id: "lost", name: "Orpheline", parent_organization_id: "gone", depth: 3, member_count: 0, sub_org_count: 0 },
  { id: "c1", name: "Cycle Un", parent_organization_id: "c2", depth: 1 },
  { id: "c2", name: "Cycle Deux", parent_organization_id: "c1", depth: 1 },
];

beforeEach(async () => {
  await arrangeAdmin(pages);
  await pages.world().standIn.post("/__admin_orgs/state", {
    nodes: NODES,
    memberships: [{ user_id: "u1", email: "ana@example.fr", full_name: "Ana Lima", organization_id: "west", organization_name: "Agence Ouest", role: "admin", minutes_used: 30 }],
  });
});

async function openExplorer(audit = false) {
  const opened = await openAsAdministrator(pages, "/admin?tab=actions&subtab=organizations", { audit });
  opened.page.setDefaultTimeout(8_000);
  await opened.page.getByText("7 nœuds · 4 racine(s)").waitFor();
  return opened;
}

const rowNames = (page: Awaited<ReturnType<typeof openExplorer>>["page"]) => page.locator(".org-tree__row .org-tree__name").allTextContents();
const quotaPatches = () =>
  pages
    .requests()
    .filter((request) => request.method === "PATCH" && request.path.startsWith("/api/admin/organizations/"))
    .map((request) => ({ path: request.path, body: (request as unknown as { body_json: unknown }).body_json }));

it("draws a missing parent's child and both nodes of a cycle as roots; a search for a deep code shows it with its ancestors expanded", async () => {
  const { page } = await openExplorer(true);
  // The first load expands every root: the children of the root show, the
  // grandchild does not.
  expect(await rowNames(page)).toEqual(["Cycle Deux", "Cycle Un", "Groupe Horizon", "Agence Ouest", "Bureau Est", "Orpheline"]);
  for (const name of ["Cycle Deux", "Cycle Un", "Orpheline"]) {
    await page.locator(".org-tree__row", { hasText: name }).getByText("Racine", { exact: true }).waitFor();
  }

  await page.getByRole("searchbox", { name: "Rechercher (nom, code, description)…" }).fill("nord-42");
  await expect.poll(() => rowNames(page)).toEqual(["Groupe Horizon", "Agence Ouest", "Équipe Nord"]);
  await page.locator(".org-tree__row", { hasText: "Équipe Nord" }).getByText("N2", { exact: true }).waitFor();
  expect(await page.getByRole("button", { name: "Replier" }).count()).toBe(2);

  await page.getByRole("searchbox", { name: "Rechercher (nom, code, description)…" }).fill("introuvable");
  await page.getByText("Aucune organisation trouvée.").waitFor();
  // Clearing the search gives back the expansion the user had.
  await page.getByRole("searchbox", { name: "Rechercher (nom, code, description)…" }).fill("");
  await expect.poll(() => rowNames(page)).toEqual(["Cycle Deux", "Cycle Un", "Groupe Horizon", "Agence Ouest", "Bureau Est", "Orpheline"]);
});

it("refuses -1 and 100001 hours before any request, and sends 150 minutes for 2,5", async () => {
  const { page } = await openExplorer();
  await page.getByRole("button", { name: "Actions — Agence Ouest" }).click();
  await page.getByRole("menuitem", { name: "Configurer pack d'heures" }).click();
  const dialog = page.getByRole("dialog", { name: "Pack d'heures — Agence Ouest" });
  const hours = dialog.getByLabel("Pack mensuel (heures)");
  // The allowance was read before anything is typed.
  await expect.poll(() => pages.requests().some((request) => request.method === "GET" && request.path === "/api/admin/organizations/west/quota")).toBe(true);

  for (const typed of ["-1", "100001"]) {
    await hours.fill(typed);
    await dialog.getByRole("button", { name: "Enregistrer" }).click();
    await dialog.getByText("Nombre d’heures invalide (entre 0 et 100 000).").waitFor();
    expect(quotaPatches()).toEqual([]);
  }

  await hours.fill("2,5");
  await dialog.getByLabel("Notes (optionnel)").fill("  ");
  await dialog.getByRole("button", { name: "Enregistrer" }).click();
  await dialog.waitFor({ state: "detached" });
  expect(quotaPatches()).toEqual([{ path: "/api/admin/organizations/west/quota", body: { monthly_minutes_included: 150, notes: null } }]);

  // Opened again, the field holds the stored hours with a comma.
  await page.getByRole("button", { name: "Actions — Agence Ouest" }).click();
  await page.getByRole("menuitem", { name: "Configurer pack d'heures" }).click();
  await expect.poll(() => page.getByRole("dialog", { name: "Pack d'heures — Agence Ouest" }).getByLabel("Pack mensuel (heures)").inputValue()).toBe("2,5");
});

it("the record page of an id the tree does not hold says so, with the way back", async () => {
  const opened = await openAsAdministrator(pages, "/admin/organizations/inconnue");
  const { page } = opened;
  page.setDefaultTimeout(8_000);
  await page.getByText("Organisation introuvable", { exact: true }).waitFor();
  expect(await page.getByText("Impossible de charger le profil de l'organisation").count()).toBe(0);
  await page.getByRole("link", { name: "Retour aux organisations" }).click();
  await expect.poll(() => page.evaluate(() => location.pathname)).toBe("/admin");
});

it("the organisations address without an id opens the organisations sub-tab", async () => {
  const { page } = await openAsAdministrator(pages, "/admin/organizations");
  page.setDefaultTimeout(8_000);
  await page.getByText("7 nœuds · 4 racine(s)").waitFor();
  expect(await page.evaluate(() => location.pathname + location.search)).toBe("/admin?tab=actions&subtab=organizations");
});

it("deleting an organisation with sub-organisations warns they become roots; cancelling sends nothing", async () => {
  const { page } = await openExplorer();
  await page.getByRole("button", { name: "Actions — Groupe Horizon" }).click();
  await page.getByRole("menuitem", { name: "Supprimer" }).click();
  const dialog = page.getByRole("alertdialog", { name: "Supprimer « Groupe Horizon » ?" });
  await dialog.getByText("⚠️ 2 sous-organisations deviendront racines après suppression.").waitFor();
  await dialog.getByRole("button", { name: "Annuler" }).click();
  await dialog.waitFor({ state: "detached" });
  expect(pages.requests().filter((request) => request.method === "DELETE")).toEqual([]);
});

it("a sub-organisation's record shows its ancestors, figures, members, templates and parent; the root's lists the whole tree", async () => {
  const { standIn } = pages.world();
  await standIn.post("/__admin_orgs/state", {
    nodes: NODES,
    memberships: [],
    quotas: { west: { record: { monthly_minutes_included: 600, notes: null }, summary: { has_quota: true, inherited: false, minutes_used: 90, monthly_minutes_included: 600, percent_used: 15 } } },
    templates: [
      { id: "t1", name: "Compte rendu", description: "Réunion d'équipe" },
      { id: "t2", name: "Entretien", description: "RH" },
    ],
    assigned: { west: ["t1"] },
  });
  await standIn.post("/__orgs/state", {
    organizations: [
      { id: "west", name: "Agence Ouest" },
      { id: "root", name: "Groupe Horizon" },
    ],
    members: { west: [{ id: "m1", user_id: "u1", user_email: "ana@example.fr", user_full_name: "Ana Lima", role: "admin" }], root: [] },
    meetings: { west: [{ id: "s1", meeting_title: "Point hebdo", shared_by_name: null, shared_at: "2026-12-01T10:00:00Z", meeting_duration_seconds: 1830 }], root: [] },
  });
  const { page } = await openAsAdministrator(pages, "/admin/organizations/west", { audit: true });
  page.setDefaultTimeout(8_000);
  await page.getByRole("heading", { name: "Agence Ouest", level: 1 }).waitFor();
  const crumbs = page.getByRole("navigation", { name: "Organisations parentes" });
  expect(await crumbs.getByRole("link").allTextContents()).toEqual(["Groupe Horizon"]);
  await page.getByText("Niveau 1", { exact: true }).waitFor();
  await page.getByText("1h 30min utilisées / 10h incluses").waitFor();
  await page.getByRole("heading", { name: "Parenté (1 directe)" }).waitFor();
  await page.getByRole("heading", { name: "Membres (1)" }).waitFor();
  expect(await page.getByLabel("Rôle de Ana Lima").inputValue()).toBe("admin");
  await page.getByRole("heading", { name: "Templates (1/2 assignés)" }).waitFor();
  await page.getByRole("button", { name: "Assigner Entretien" }).waitFor();
  await page.getByRole("heading", { name: "Réunions partagées (1)" }).waitFor();
  await page.getByText("Inconnu · 1 décembre 2026").waitFor();
  await page.getByText("30 min", { exact: true }).waitFor();

  await crumbs.getByRole("link", { name: "Groupe Horizon" }).click();
  await page.getByRole("heading", { name: "Parenté (2 directes · 3 au total)" }).waitFor();
  await page.getByRole("heading", { name: "Arbre complet (3 nœuds)" }).waitFor();
  expect(await page.locator(".org-full-tree li").allTextContents()).toEqual(["└ Agence Ouest", "└ └ Équipe Nord", "└ Bureau Est"]);
  expect(await page.evaluate(() => location.pathname)).toBe("/admin/organizations/root");
});

it("the consumption tab totals the organisations and draws each one's 30 days against the largest", async () => {
  await pages.world().standIn.post("/__admin_orgs/state", {
    nodes: NODES,
    usage: [
      { id: "root", name: "Groupe Horizon", member_count: 4, meetings_count: 40, meetings_count_30d: 12, ia_minutes_used: 600, ia_minutes_used_30d: 200 },
      { id: "west", name: "Agence Ouest", member_count: 2, meetings_count: 5, meetings_count_30d: 3, ia_minutes_used: 45, ia_minutes_used_30d: 130 },
      { id: "east", name: "Bureau Est", member_count: 1, meetings_count: 0, meetings_count_30d: 0, ia_minutes_used: 0, ia_minutes_used_30d: 0 },
    ],
  });
  const { page } = await openAsAdministrator(pages, "/admin?tab=org_quotas", { audit: true });
  page.setDefaultTimeout(8_000);
  await page.getByRole("heading", { name: "Consommation par organisation" }).waitFor();
  await page.getByRole("cell", { name: "Agence Ouest" }).waitFor();
  expect(await page.locator(".org-figure").allTextContents()).toEqual(["3", "7", "5h 30min"]);
  const bars = await page.locator("tbody .org-bar__fill").evaluateAll((fills: HTMLElement[]) => fills.map((fill) => [fill.getAttribute("class"), fill.style.width]));
  expect(bars).toEqual([
    ["org-bar__fill org-bar__fill--red", "100%"],
    ["org-bar__fill org-bar__fill--amber", "65%"],
    ["org-bar__fill org-bar__fill--green", "0%"],
  ]);
  const reads = () => pages.requests().filter((request) => request.path === "/admin/organizations/quotas");
  expect(reads().map((request) => request.query)).toEqual(["limit=200"]);
  await page.getByRole("button", { name: "Actualiser" }).click();
  await expect.poll(() => reads().length).toBe(2);
});

it("the card view lists the organisations by depth, then name, a child naming its parent", async () => {
  const { standIn } = pages.world();
  await standIn.post("/__admin_orgs/state", { nodes: NODES.map((node) => (node.id === "east" ? { ...node, meeting_count_30d: 1 } : node)) });
  await standIn.post("/__orgs/state", { organizations: [{ id: "west", name: "Agence Ouest" }], members: { west: [] }, meetings: { west: [] } });
  const { page } = await openExplorer();
  await page.getByRole("button", { name: "Vue avancée (legacy)" }).click();
  await page.getByRole("heading", { name: "Organisations (7)" }).waitFor();
  expect(await page.locator(".org-card").evaluateAll((cards) => cards.map((card) => card.getAttribute("aria-label")))).toEqual([
    "Cycle Deux",
    "Cycle Un",
    "Groupe Horizon",
    "Orpheline",
    "Agence Ouest",
    "Bureau Est",
    "Équipe Nord",
  ]);
  const east = page.getByRole("article", { name: "Bureau Est" });
  await east.getByText("Sous-org · Groupe Horizon").waitFor();
  await east.getByText("1 réunion (30j)").waitFor();
  await page.getByRole("article", { name: "Groupe Horizon" }).getByText("2 sous-orgs").waitFor();
  await page.getByRole("article", { name: "Groupe Horizon" }).getByRole("button", { name: "Agence Ouest" }).click();
  await page.getByRole("heading", { name: "Agence Ouest", level: 1 }).waitFor();
  // The record's way back is the card view's sub-tab.
  expect(await page.getByRole("link", { name: "Retour aux organisations" }).getAttribute("href")).toBe("/admin?tab=actions&subtab=organizations");
});

it("a row's actions menu works from the keyboard: Enter opens it, Escape closes it back onto its button", async () => {
  const { page } = await openExplorer();
  const actions = page.getByRole("button", { name: "Actions — Bureau Est" });
  await actions.focus();
  await page.keyboard.press("Enter");
  await page.getByRole("menuitem", { name: "Gérer comme admin org" }).waitFor();
  await page.keyboard.press("Tab");
  expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Gérer comme admin org");
  await page.keyboard.press("Escape");
  await page.getByRole("menu").waitFor({ state: "detached" });
  expect(await actions.evaluate((button) => button === document.activeElement)).toBe(true);

  await page.keyboard.press("Enter");
  for (let step = 0; step < 3; step += 1) await page.keyboard.press("Tab");
  expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Configurer pack d'heures");
  await page.keyboard.press("Enter");
  await page.getByRole("dialog", { name: "Pack d'heures — Bureau Est" }).waitFor();
});

it('a member made "Membre" from an organisation\'s record is sent with the role "membre", as the organisation area sends it', async () => {
  const { standIn } = pages.world();
  await standIn.post("/__admin_orgs/state", { nodes: NODES, quotas: {}, templates: [], assigned: {} });
  await standIn.post("/__orgs/state", {
    organizations: [
      { id: "west", name: "Agence Ouest" },
      { id: "root", name: "Groupe Horizon" },
    ],
    members: { west: [{ id: "m1", user_id: "u1", user_email: "ana@example.fr", user_full_name: "Ana Lima", role: "admin" }], root: [] },
    meetings: { west: [], root: [] },
  });
  await standIn.script({ method: "PATCH", path: "/api/org/west/members/u1", responses: [{ status: 200, body: { ok: true } }] });
  const { page } = await openAsAdministrator(pages, "/admin/organizations/west");
  page.setDefaultTimeout(8_000);
  await page.getByRole("heading", { name: "Membres (1)" }).waitFor();
  await page.getByLabel("Rôle de Ana Lima").selectOption({ label: "Membre" });
  await page.getByText("Rôle mis à jour").first().waitFor();
  const patches = pages.requests().filter((request) => request.method === "PATCH" && request.path === "/api/org/west/members/u1");
  expect(patches.map((request) => (request as unknown as { body_json: unknown }).body_json)).toEqual([{ role: "membre" }]);
});
