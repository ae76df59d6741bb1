// The organisation's folders, templates and dictionary in Chromium against
// the stand-in (tests/support/page_routes_org_library.py with the
// organisations of page_routes_org_admin.py): the folder events of this
// organisation only reload the list, the folder dialog's preselection and
// what it sends, the deletion asked first, a failed template switch back
// in its place, and a word added twice shown once.

import { beforeEach, expect, it } from "vitest";

import type { Opened } from "./harness";
import { arrangeOrgAdmin, orgAdminDesktop, scopeOf } from "./orgAdminSession";
import { pageSuite } from "./suite";

const pages = pageSuite();

const ORGANISATIONS = [
  {
    id: "root",
    name: "Groupe Horizon",
    members: [
      { user_id: "u1", email: "ana@example.fr", full_name: "Ana Lima", role: "admin" },
      { user_id: "u2", email: "bruno@example.fr", full_name: "Bruno Roy", role: "membre" },
    ],
  },
  { id: "sud", name: "Filiale Sud", parent_organization_id: "root", members: [{ user_id: "u3", email: "chloe@example.fr", full_name: "Chloé Vidal", role: "membre" }] },
];

const LIBRARY = {
  folders: [
    { id: "f1", organization_id: "root", name: "Projets", description: "Les projets en cours", color: "#ef4444", icon: "work", meeting_count: 3, created_at: "2026-11-04T09:00:00Z" },
    { id: "f2", organization_id: "root", name: "Clients", meeting_count: 1, created_at: "2026-10-20T09:00:00Z" },
    { id: "f3", organization_id: "sud", name: "Ventes Sud", meeting_count: 2, created_at: "2026-09-01T09:00:00Z" },
  ],
  shares: { f1: [{ shared_with_user_id: "u2", role: "reader", is_active: false }] },
  templates: {
    root: [
      { id: "t1", name: "Compte rendu", description: "Réunion client", is_system: true, is_assigned: false },
      { id: "t2", name: "Point hebdo", description: null, is_system: false, is_assigned: true, assigned_by_superadmin: true },
    ],
  },
  dictionary: { root: [{ id: "w0", word: "ACME", created_by_name: "Ana Lima" }] },
};

async function arrange(library: object = LIBRARY): Promise<void> {
  await arrangeOrgAdmin(pages, scopeOf(["root"]), ORGANISATIONS, { sse_tokens: ["sse-claire"] });
  await pages.world().standIn.post("/__org_library/state", library);
}

async function openPage(part: string, heading: string, audit = false): Promise<Opened> {
  const opened = await pages.open(`/org/root/admin/${part}`, { desktop: orgAdminDesktop(), audit });
  opened.page.setDefaultTimeout(8_000);
  await opened.page.getByRole("heading", { name: heading, level: 1 }).waitFor();
  return opened;
}

type Logged = ReturnType<typeof pages.requests>[number] & { body_json?: unknown };
const requests = (method: string, path: string) => pages.requests().filter((r) => r.method === method && r.path === path) as Logged[];
const folderReads = () => requests("GET", "/api/org/root/folders").length;

beforeEach(async () => {
  await arrange();
});

it("reloads the folders on a folder event of this organisation, never on one of another organisation", async () => {
  const { page } = await openPage("folders", "Dossiers partagés");
  const rows = page.locator("tbody tr");
  await expect.poll(() => rows.locator("td:first-child").allTextContents()).toEqual(["Projets", "Clients"]);
  // Each folder's pictogram is drawn, not left to an emoji font.
  expect(await rows.locator("td:first-child svg[data-pictogram]").evaluateAll((drawn) => drawn.map((svg) => svg.getAttribute("data-pictogram")))).toEqual(["work", "folder"]);
  await page.getByText("2 dossiers · 4 réunions").waitFor();
  await expect.poll(() => requests("GET", "/api/events/stream").length).toBe(1);
  const before = folderReads();

  await pages.world().standIn.post("/__org_library/state", { ...LIBRARY, folders: [{ ...LIBRARY.folders[0], name: "Projets 2027" }, ...LIBRARY.folders.slice(1)] });
  // Another organisation's event first, then this one's: the events come in
  // their order, so once the second has been followed the first was seen.
  await pages.world().standIn.pushEvent({ type: "folder.updated", org_id: "sud", folder_id: "f3" });
  await pages.world().standIn.pushEvent({ type: "folder.updated", org_id: "root", folder_id: "f1" });
  await page.getByText("Projets 2027").waitFor();
  expect(folderReads()).toBe(before + 1);

  // The switch adds the sub-organisations' folders, with their organisation's chip.
  await page.getByRole("switch", { name: "Inclure dossiers des sous-organisations" }).check();
  await page.getByText("Ventes Sud").waitFor();
  expect(requests("GET", "/api/org/root/folders").at(-1)?.query).toBe("include_descendants=true");
  expect(await page.locator('tr[data-folder-id="f3"] .org-library-chip').textContent()).toBe("Filiale Sud");
});

it('a new folder preselects every member, the admins with "Admin", and sends their access', async () => {
  const { page } = await openPage("folders", "Dossiers partagés", true);
  await page.getByRole("button", { name: "Nouveau dossier" }).click();
  const dialog = page.getByRole("dialog", { name: "Nouveau dossier partagé" });
  await dialog.getByText("(3 / 3 sélectionnés)").waitFor();
  expect(await dialog.getByRole("checkbox").evaluateAll((boxes) => boxes.map((box) => (box as HTMLInputElement).checked))).toEqual([true, true, true]);
  const pressed = (name: string) =>
    dialog
      .getByRole("group", { name: `Accès de ${name}` })
      .locator('[aria-pressed="true"]')
      .textContent();
  expect([await pressed("Ana Lima"), await pressed("Bruno Roy"), await pressed("Chloé Vidal")]).toEqual(["Admin", "Écriture", "Écriture"]);
  await dialog.getByText("Filiale Sud · Membre").waitFor();

  // The name is required.
  await dialog.getByRole("button", { name: "Créer" }).click();
  await dialog.getByText("Le nom est obligatoire.").waitFor();
  expect(requests("POST", "/api/org/root/folders")).toEqual([]);

  await dialog.getByLabel("Nom du dossier").fill("  Partenaires ");
  await dialog.getByRole("group", { name: "Accès de Chloé Vidal" }).getByRole("button", { name: "Lecture" }).click();
  await dialog.getByRole("button", { name: "Vert" }).click();
  await dialog.getByRole("button", { name: "Créer" }).click();
  await dialog.waitFor({ state: "detached" });
  expect(requests("POST", "/api/org/root/folders").map((r) => r.body_json)).toEqual([
    { name: "Partenaires", description: null, color: "#10b981", icon: "folder", member_access: { u1: "admin", u2: "write", u3: "read" } },
  ]);
  await page.locator("tbody").getByText("Partenaires").waitFor();
});

it.each([
  ["whose only share is inactive preselects nobody", "Projets", "(0 / 3 sélectionné)", [false, false, false]],
  ["without any share preselects every member", "Clients", "(3 / 3 sélectionnés)", [true, true, true]],
])("editing a folder %s", async (_name, folder, count, checked) => {
  const { page } = await openPage("folders", "Dossiers partagés");
  await page.getByRole("button", { name: `Actions pour ${folder}` }).click();
  await page.getByRole("menuitem", { name: "Renommer / modifier" }).click();
  const dialog = page.getByRole("dialog", { name: "Modifier le dossier" });
  await dialog.getByText(count).waitFor();
  expect(await dialog.getByRole("checkbox").evaluateAll((boxes) => boxes.map((box) => (box as HTMLInputElement).checked))).toEqual(checked);
  expect(await dialog.getByLabel("Nom du dossier").inputValue()).toBe(folder);
});

it("an edit sends the access chosen to the folder's own organisation", async () => {
  const { page } = await openPage("folders", "Dossiers partagés");
  await page.getByRole("button", { name: "Actions pour Projets" }).click();
  await page.getByRole("menuitem", { name: "Renommer / modifier" }).click();
  const dialog = page.getByRole("dialog", { name: "Modifier le dossier" });
  await dialog.getByText("(0 / 3 sélectionné)").waitFor();
  await dialog.getByRole("checkbox", { name: /Bruno Roy/ }).check();
  await dialog.getByRole("group", { name: "Accès de Bruno Roy" }).getByRole("button", { name: "Écriture", pressed: true }).waitFor();
  await dialog.getByRole("button", { name: "Enregistrer" }).click();
  await dialog.waitFor({ state: "detached" });
  expect(requests("PATCH", "/api/org/root/folders/f1").map((r) => r.body_json)).toEqual([
    { name: "Projets", description: "Les projets en cours", color: "#ef4444", icon: "work", member_access: { u2: "write" } },
  ]);
});

it('a deletion is asked first: "Annuler" sends nothing, "Supprimer le dossier" deletes it', async () => {
  const { page } = await openPage("folders", "Dossiers partagés");
  const remove = async () => {
    await page.getByRole("button", { name: "Actions pour Projets" }).click();
    await page.getByRole("menuitem", { name: "Supprimer" }).click();
  };
  await remove();
  const ask = page.getByRole("alertdialog", { name: "Supprimer « Projets » ?" });
  await ask.getByText("Les 3 réunions qu'il contient restent disponibles pour leurs propriétaires — elles ne sont pas effacées.", { exact: false }).waitFor();
  await ask.getByRole("button", { name: "Annuler" }).click();
  await ask.waitFor({ state: "detached" });
  expect(requests("DELETE", "/api/org/root/folders/f1")).toEqual([]);

  await remove();
  await ask.getByRole("button", { name: "Supprimer le dossier" }).click();
  await ask.waitFor({ state: "detached" });
  await page.locator('tr[data-folder-id="f1"]').waitFor({ state: "detached" });
  expect(requests("DELETE", "/api/org/root/folders/f1")).toHaveLength(1);
});

it("a template switch shows its new state at once, held while its call runs; one that fails returns to its place", async () => {
  // The offer hangs; the withdrawal fails.
  await pages.world().standIn.script({ method: "POST", path: "/api/org/root/templates", responses: [{ hang: true }] });
  await pages.world().standIn.script({ method: "DELETE", path: "/api/org/root/templates/t2", responses: [{ status: 500, body: { detail: "boom" } }] });
  const { page } = await openPage("templates", "Templates de synthèse", true);
  await page.getByText("1 actif · 1 disponible").waitFor();
  const offer = page.getByRole("switch", { name: "Proposer « Compte rendu » à l'organisation" });
  const weekly = page.getByRole("switch", { name: "Proposer « Point hebdo » à l'organisation" });

  await offer.click();
  await expect.poll(() => offer.isChecked()).toBe(true);
  await expect.poll(() => offer.isDisabled()).toBe(true);
  await page.locator('[data-template-id="t1"]').getByText("Actif pour l'org").waitFor();

  await weekly.click();
  await expect.poll(() => requests("DELETE", "/api/org/root/templates/t2").length).toBe(1);
  await expect.poll(() => weekly.isChecked()).toBe(true);
  await expect.poll(() => weekly.isDisabled()).toBe(false);
  await page.locator('[data-template-id="t2"]').getByText("Actif pour l'org").waitFor();
  // The other switch, whose call still runs, keeps its new state.
  expect(await offer.isChecked()).toBe(true);
  expect(await offer.isDisabled()).toBe(true);
  expect(requests("POST", "/api/org/root/templates").map((r) => r.body_json)).toEqual([{ template_id: "t1" }]);
});

it("a word already in the dictionary is not shown twice; a new one goes first and empties the field", async () => {
  const { page } = await openPage("dictionary", "Dictionnaire", true);
  const chips = page.getByRole("list", { name: "Dictionnaire" }).getByRole("listitem");
  await expect.poll(() => chips.allTextContents()).toEqual(["ACME×"]);
  expect(await chips.first().getAttribute("title")).toBe("Ajouté par Ana Lima");
  const field = page.getByLabel("Nouveau mot");

  await field.fill(" acme ");
  await page.getByText("6 / 120").waitFor();
  await field.press("Enter");
  await expect.poll(() => field.inputValue()).toBe("");
  expect(requests("POST", "/api/org/root/dictionary").map((r) => r.body_json)).toEqual([{ word: "acme" }]);
  expect(await chips.allTextContents()).toEqual(["ACME×"]);

  await field.fill("RGPD");
  await page.getByRole("button", { name: "Ajouter" }).click();
  await expect.poll(() => chips.allTextContents()).toEqual(["RGPD×", "ACME×"]);
  await page.getByText("2 mots actifs").waitFor();
  expect(await field.inputValue()).toBe("");

  // A refused deletion keeps the chip and says so in a banner that closes.
  await pages.world().standIn.script({ method: "DELETE", path: "/api/org/root/dictionary/w0", responses: [{ status: 500, body: { detail: "boom" } }] });
  await page.getByRole("button", { name: "Supprimer « ACME »" }).click();
  const banner = page.getByRole("alert").filter({ hasText: "Suppression échouée. Réessaie." });
  await banner.waitFor();
  expect(await chips.allTextContents()).toEqual(["RGPD×", "ACME×"]);
  await banner.getByRole("button", { name: "Fermer" }).click();
  await banner.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Supprimer « ACME »" }).click();
  await expect.poll(() => chips.allTextContents()).toEqual(["RGPD×"]);
});

it('an edit whose shares could not be read lists nobody and leaves the access alone; a 400 reads "Données invalides."', async () => {
  await pages.world().standIn.script({ method: "GET", path: "/api/folders/f1/shares", responses: [{ status: 500, body: { detail: "boom" } }] });
  await pages.world().standIn.script({ method: "PATCH", path: "/api/org/root/folders/f1", responses: [{ status: 400, body: "nom refusé" }, { route: true }] });
  const { page } = await openPage("folders", "Dossiers partagés");
  await page.getByRole("button", { name: "Actions pour Projets" }).click();
  await page.getByRole("menuitem", { name: "Renommer / modifier" }).click();
  const dialog = page.getByRole("dialog", { name: "Modifier le dossier" });
  await dialog.getByText("Aucun membre trouvé dans cette organisation.").waitFor();
  await dialog.getByLabel("Nom du dossier").fill("Projets clos");
  await dialog.getByRole("button", { name: "Enregistrer" }).click();
  await dialog.getByRole("alert").filter({ hasText: "Données invalides." }).waitFor();
  await dialog.getByRole("button", { name: "Enregistrer" }).click();
  await dialog.waitFor({ state: "detached" });
  const sent = requests("PATCH", "/api/org/root/folders/f1").map((r) => r.body_json);
  expect(sent).toHaveLength(2);
  expect(sent.every((body) => typeof body === "object" && body !== null && !("member_access" in body))).toBe(true);
  await page.locator("tbody").getByText("Projets clos").waitFor();
});

it("a folder save refused with 400 says the data is invalid; another refusal says the save failed", async () => {
  const { page } = await openPage("folders", "Dossiers partagés");
  const { standIn } = pages.world();
  await standIn.script({
    method: "POST",
    path: "/api/org/root/folders",
    responses: [
      { status: 400, body: { detail: "Nom trop long" } },
      { status: 409, body: { detail: "Nom déjà pris" } },
    ],
  });
  await page.getByRole("button", { name: "Nouveau dossier" }).click();
  const dialog = page.getByRole("dialog", { name: "Nouveau dossier partagé" });
  await dialog.getByText("(3 / 3 sélectionnés)").waitFor();
  await dialog.getByLabel("Nom du dossier").fill("Partenaires");
  await dialog.getByRole("button", { name: "Créer" }).click();
  await dialog.getByText("Données invalides.").waitFor();
  await dialog.getByRole("button", { name: "Créer" }).click();
  await dialog.getByText("Échec de l’enregistrement.").waitFor();
  expect(requests("POST", "/api/org/root/folders")).toHaveLength(2);
});
