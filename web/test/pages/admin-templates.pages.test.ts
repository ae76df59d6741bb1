// The back office's templates tab in Chromium against the stand-in (the
// templates of tests/support/page_routes_library.py, the widget templates
// and assignments of page_routes_templates.py): a changed template whose
// logo upload fails saves nothing, the editor's tabs are reached from the
// keyboard, and deletion happens only after a yes.

import { beforeEach, expect, it } from "vitest";

import type { Page } from "playwright-core";

import { arrangeAdmin, openAsAdministrator } from "./adminSession";
import { pageSuite } from "./suite";

const pages = pageSuite();

const PERSONAL = {
  id: "tpl-perso",
  name: "Point hebdo",
  description: "Réunion d'équipe",
  content: "Résume les décisions.",
  is_system: false,
  is_default: false,
  created_at: "2026-03-02T10:00:00Z",
  layout_config: {},
};
const SYSTEM = { id: "tpl-sys", name: "Standard", content: "Synthèse standard.", is_system: true, is_default: true, created_at: "2026-01-05T08:00:00Z" };
// The smallest PNG: one transparent pixel.
const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=", "base64");

beforeEach(async () => {
  await arrangeAdmin(pages);
  const standIn = pages.world().standIn;
  await standIn.post("/__library/state", { templates: [SYSTEM, PERSONAL], default_template_id: SYSTEM.id });
  await standIn.post("/__templates/state", { widgets: [{ id: "w1", name: "Tableau de bord", widgets: [{}, {}], created_at: "2026-02-01T00:00:00Z" }] });
});

async function openTab() {
  const opened = await openAsAdministrator(pages, "/admin?tab=templates");
  opened.page.setDefaultTimeout(8_000);
  await opened.page.getByRole("heading", { name: "Gestion des Templates" }).waitFor();
  return opened;
}

const calls = (method: string, pattern: RegExp) => pages.requests().filter((r) => r.method === method && pattern.test(r.path));
const row = (page: Page, name: string) => page.getByRole("row").filter({ hasText: name });
const toast = (page: Page, text: string) => page.locator(".toast").filter({ hasText: text });

it("a changed template whose logo upload fails shows the error and sends no PUT", async () => {
  await pages.world().standIn.script({ method: "POST", path: "/api/templates/*/upload-logo", responses: [{ status: 500, body: { detail: "disque plein" } }] });
  const { page } = await openTab();
  await row(page, "Point hebdo").getByRole("button", { name: "Modifier" }).click();
  const dialog = page.getByRole("dialog", { name: "Modifier le template" });
  await dialog.getByLabel("Nom du template *").fill("Point hebdo v2");
  await dialog.getByLabel("Logo du template", { exact: true }).setInputFiles({ name: "logo.png", mimeType: "image/png", buffer: PIXEL });
  // The chosen file is shown at once, before any request.
  await dialog.getByRole("img", { name: "Logo du template" }).waitFor();
  expect(await dialog.getByRole("img", { name: "Logo du template" }).getAttribute("src")).toMatch(/^blob:/);
  await dialog.getByRole("button", { name: "Enregistrer les modifications" }).click();
  await toast(page, "Erreur lors de l'upload du logo.").waitFor();
  // The editor stays open with the typed name.
  expect(await dialog.getByLabel("Nom du template *").inputValue()).toBe("Point hebdo v2");
  // A later read of the list comes after anything the save would have sent.
  await dialog.getByRole("button", { name: "Annuler" }).click();
  await page.getByRole("button", { name: "Actualiser" }).click();
  await expect.poll(() => calls("GET", /^\/api\/templates\/$/).length).toBe(2);
  expect(calls("POST", /^\/api\/templates\/tpl-perso\/upload-logo$/)).toHaveLength(1);
  expect(calls("PUT", /^\/api\/templates\//)).toEqual([]);
});

it("a new template with a logo is posted, its logo uploaded, then its address written alone", async () => {
  const { page } = await openTab();
  await page.getByRole("button", { name: "Créer un template" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Créer un nouveau template" });
  const submit = dialog.getByRole("button", { name: "Créer le template" });
  await dialog.getByLabel("Nom du template *").fill("Comité");
  expect(await submit.isDisabled()).toBe(true);
  await dialog.getByLabel("Prompt IA (Instructions) *").fill("   ");
  expect(await submit.isDisabled()).toBe(true);
  await dialog.getByLabel("Prompt IA (Instructions) *").fill("Liste les votes.");
  await dialog.getByLabel("Logo du template", { exact: true }).setInputFiles({ name: "logo.png", mimeType: "image/png", buffer: PIXEL });
  await submit.click();
  await toast(page, "Template créé avec succès.").waitFor();
  const posted = calls("POST", /^\/api\/templates\/$/).map((r) => (r as unknown as { body_json: { name: string; layout_config: { page: { format: string } } } }).body_json);
  expect(posted.map((body) => [body.name, body.layout_config.page.format])).toEqual([["Comité", "A4"]]);
  const order = pages
    .requests()
    .filter((r) => r.path.startsWith("/api/templates/tpl-"))
    .map((r) => `${r.method} ${r.path}`);
  expect(order).toEqual(["POST /api/templates/tpl-1/upload-logo", "PUT /api/templates/tpl-1"]);
  expect(calls("PUT", /^\/api\/templates\/tpl-1$/).map((r) => (r as unknown as { body_json: unknown }).body_json)).toEqual([{ logo_url: "/static/logos/tpl-1.png" }]);
  await row(page, "Comité").waitFor();
});

it("the editor's two tabs and the layout's six tabs are reached with Tab and the arrows", async () => {
  const { page } = await openTab();
  await page.getByRole("button", { name: "Créer un template" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Créer un nouveau template" });
  await dialog.waitFor();
  const focusedTab = () => page.evaluate(() => (document.activeElement?.getAttribute("role") === "tab" ? document.activeElement.textContent : null));
  await page.keyboard.press("Tab");
  expect(await focusedTab()).toBe("Contenu du template");
  await page.keyboard.press("ArrowRight");
  expect(await focusedTab()).toBe("Mise en page (Export)");
  await dialog.getByText("Options de mise en page pour l'export").waitFor();
  await page.keyboard.press("Tab");
  const seen: [string | null, string][] = [];
  const marks = ["Position du logo", "Position des numéros", "Format de page", "Couleur des titres", "Format de date", "Densité des listes à puces / numérotées"];
  for (const [index, mark] of marks.entries()) {
    if (index > 0) await page.keyboard.press("ArrowRight");
    await dialog.getByText(mark, { exact: false }).first().waitFor();
    seen.push([await focusedTab(), mark]);
  }
  expect(seen.map(([tab]) => tab)).toEqual(["En-tête", "Pied de page", "Page", "Style", "Contenu", "Rédaction IA"]);
  expect(await dialog.getByRole("tab", { name: "Rédaction IA" }).getAttribute("aria-selected")).toBe("true");
  // Past the last tab the arrow comes back to the first.
  await page.keyboard.press("ArrowRight");
  expect(await focusedTab()).toBe("En-tête");
});

it("a system template's deletion asks the system question and Non sends no DELETE; a personal one deleted on Oui", async () => {
  const { page } = await openTab();
  await row(page, "Standard").getByRole("button", { name: "Supprimer" }).click();
  const question = page.getByRole("alertdialog");
  await question.getByText('⚠️ ATTENTION: Vous êtes sur le point de supprimer un template système "Standard". Cette action est irréversible. Continuer ?').waitFor();
  await question.getByRole("button", { name: "Non" }).click();
  await question.waitFor({ state: "detached" });
  expect(calls("DELETE", /^\/api\/templates\//)).toEqual([]);

  await row(page, "Point hebdo").getByRole("button", { name: "Supprimer" }).click();
  await question.getByText('Êtes-vous sûr de vouloir supprimer le template "Point hebdo" ?').waitFor();
  await question.getByRole("button", { name: "Oui" }).click();
  await toast(page, 'Template "Point hebdo" supprimé avec succès.').waitFor();
  expect(calls("DELETE", /^\/api\/templates\//).map((r) => r.path)).toEqual(["/api/templates/tpl-perso"]);
  await row(page, "Point hebdo").waitFor({ state: "detached" });
});

it("the preview shows the instructions as text and the layout as indented JSON; the widget rows are listed", async () => {
  await pages.world().standIn.post("/__library/state", { templates: [{ ...SYSTEM, content: "<b>Résume</b>", layout_config: { page: { format: "Letter" } } }] });
  const { page } = await openTab();
  await row(page, "Standard").getByRole("button", { name: "Aperçu" }).click();
  const dialog = page.getByRole("dialog", { name: "Aperçu - Standard" });
  const blocks = await dialog.locator("pre").allTextContents();
  expect(blocks).toEqual(["<b>Résume</b>", JSON.stringify({ page: { format: "Letter" } }, null, 2)]);
  await dialog.getByRole("button", { name: "Fermer" }).click();
  await page.getByRole("tab", { name: "Templates Widgets (1)" }).click();
  await row(page, "Tableau de bord").getByText("2 widgets").waitFor();
});

it("an empty stored layout starts from the defaults and the layout controls reach the PUT", async () => {
  const { page } = await openTab();
  await row(page, "Point hebdo").getByRole("button", { name: "Modifier" }).click();
  const dialog = page.getByRole("dialog", { name: "Modifier le template" });
  await dialog.getByRole("tab", { name: "Mise en page (Export)" }).click();
  await dialog.getByLabel("Position du logo").selectOption("Centre");
  await dialog.getByRole("tab", { name: "Page", exact: true }).click();
  await dialog.getByLabel("Haut (10–50 mm)").fill("35");
  await dialog.getByLabel("Orientation").selectOption("Paysage");
  await dialog.getByRole("tab", { name: "Style", exact: true }).click();
  await dialog.getByLabel("Police").selectOption("Georgia");
  await dialog.getByLabel("Afficher un filigrane").check();
  await dialog.getByLabel("Opacité (5–30 %)").fill("15");
  await dialog.getByRole("tab", { name: "Rédaction IA" }).click();
  await dialog.getByLabel("Densité des listes à puces / numérotées").selectOption("rich");
  await dialog.getByRole("button", { name: "Enregistrer les modifications" }).click();
  await toast(page, "Template modifié avec succès.").waitFor();
  const [body] = calls("PUT", /^\/api\/templates\/tpl-perso$/).map((r) => (r as unknown as { body_json: { layout_config: Record<string, Record<string, unknown>> } }).body_json);
  const layout = body?.layout_config ?? {};
  expect([
    layout.header?.logoPosition,
    layout.header?.logoMaxHeight,
    layout.page?.orientation,
    layout.page?.margins,
    layout.style?.fontFamily,
    layout.style?.showWatermark,
    layout.style?.watermarkOpacity,
    layout.generation?.listDensity,
  ]).toEqual(["center", 20, "landscape", { top: 35, bottom: 25, left: 20, right: 20 }, "Georgia", true, 0.15, "rich"]);
});

it("the assignments: the chip counts the users listed, a switch assigns, an inactive user's switch is off", async () => {
  await pages.world().standIn.post("/__templates/state", {
    assignments: {
      "tpl-perso": [
        { user_id: 2, email: "bernard@example.com", first_name: "Bernard", last_name: "Dupont", is_active: true, has_template: true },
        { user_id: 3, email: "chloe@example.com", first_name: "Chloé", last_name: null, is_active: true, has_template: false },
        { user_id: 4, email: "ancien@example.com", is_active: false, has_template: false },
      ],
    },
  });
  const { page } = await openTab();
  await row(page, "Point hebdo").getByRole("button", { name: "Gérer les attributions" }).click();
  const dialog = page.getByRole("dialog", { name: "Gestion des attributions" });
  await dialog.getByText("1/3 attribués").waitFor();
  expect(await dialog.getByRole("switch", { name: "Attribuer le template — ancien@example.com" }).isDisabled()).toBe(true);
  // The switch turns once the list is read again.
  await dialog.getByRole("switch", { name: "Attribuer le template — chloe@example.com" }).click();
  await toast(page, "Template attribué à chloe@example.com").waitFor();
  await dialog.getByText("2/3 attribués").waitFor();
  expect(await dialog.getByRole("switch", { name: "Retirer l'accès — chloe@example.com" }).isChecked()).toBe(true);
  expect(calls("POST", /\/assign\//).map((r) => r.path)).toEqual(["/api/templates/tpl-perso/assign/3"]);
  await dialog.getByLabel("Rechercher un utilisateur...").fill("dupont");
  await dialog.getByText("1/1 attribués").waitFor();
  await dialog.getByLabel("Rechercher un utilisateur...").fill("personne");
  await dialog.getByText("Aucun utilisateur trouvé").waitFor();
});

it("a failed read of the widget templates shows the load error pop-up", async () => {
  await pages.world().standIn.script({ method: "GET", path: "/api/widget-templates/", responses: [{ status: 500, body: { detail: "panne" } }] });
  const { page } = await openTab();
  await toast(page, "Impossible de charger les templates. Veuillez réessayer.").waitFor();
  expect(await toast(page, "Erreur").count()).toBe(1);
});
