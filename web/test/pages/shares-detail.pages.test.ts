// "Mes partages" in Chromium against the stand-in, around the conversation:
// the meeting detail opened from here (what it does not do from here, and a
// title saved or refused), the contact's profile card, the folding side
// panel and the narrow window, bubble runs with the contact's avatar, the
// loading skeletons and the pictures fetched ahead.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import type { Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const TOKEN = "t-marie";
const PAUL = "u-paul";
const minutesAgo = (n: number) => new Date(Date.now() - n * 60_000).toISOString();
const uuid = (n: number) => `8f14e45f-ceea-4e6b-9e2a-1b2c3d4e5f${String(n).padStart(2, "0")}`;
const PAUL_CONTACT = { id: "c-paul", contact_user_id: PAUL, contact_name: "Paul Martin", contact_email: "paul@example.fr", contact_share_id: "PAU456", created_at: minutesAgo(3 * 24 * 60) };

interface World {
  conversations?: object[];
  history?: object[];
  meetings?: object[];
  contacts?: object[];
  orgs?: object;
}

async function standIn(world: World = {}): Promise<void> {
  const { standIn: stub } = pages.world();
  await stub.reset();
  await stub.setState({ users: { [TOKEN]: { id: 1, email: "marie@example.fr", is_admin: false } }, sse_tokens: ["sse-marie"] });
  await stub.post("/__page/meetings", { meetings: world.meetings ?? [] });
  await stub.post("/__library/state", {
    templates: [{ id: "tpl-1", name: "Compte rendu", content: "", is_system: true, is_default: true, created_at: "2026-01-01T00:00:00Z" }],
    default_template_id: "tpl-1",
  });
  await stub.post("/__orgs/state", world.orgs ?? {});
  await stub.post("/__folders/state", { folders: [] });
  await stub.post("/__exchanges/state", { shared: [] });
  await stub.post("/__profile/state", {
    accounts: { [TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: world.contacts ?? [PAUL_CONTACT] } },
  });
  await stub.post("/__shares/state", { conversations: world.conversations ?? [], history: world.history ?? [], received_folders: [] });
}

// A 1×1 transparent PNG, as the program's image cache hands pictures back.
const PIXEL = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

async function openShares(options: { width?: number; audit?: boolean; ready?: boolean } = {}): Promise<Opened> {
  const desktop = new MockDesktop();
  desktop.answer("image_cache_get", () => ({ data: PIXEL, mime: "image/png" }));
  desktop.keepCredentials({ auth_token: TOKEN });
  desktop.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  desktop.answer("list_jobs", () => []);
  desktop.answer("notify_frontend_ready", () => null);
  const opened = await pages.open("/shares", { desktop, audit: options.audit ?? false, ...(options.width === undefined ? {} : { width: options.width }) });
  // A loaded two-core machine took over 8 s to draw the view or answer a click.
  opened.page.setDefaultTimeout(15_000);
  if (options.ready !== false) await opened.page.getByRole("heading", { name: "Mes partages", level: 1 }).waitFor();
  return opened;
}

const paulTalk = (messages: object[]) => [{ contact_user_id: PAUL, contact_name: "Paul Martin", contact_email: "paul@example.fr", messages }];
const openPaul = async (o: Opened) => {
  await o.page
    .getByRole("button", { name: /Paul Martin/ })
    .first()
    .click();
  const region = o.page.getByRole("region", { name: "Paul Martin" });
  await region.waitFor();
  return region;
};
const toast = (o: Opened, text: string) => o.page.locator(".toast").filter({ hasText: text });

const COMITE = {
  id: "m-1",
  title: "Comité",
  user_id: "1",
  created_at: minutesAgo(90),
  transcript_status: "completed",
  transcript_text: "Léa: Bonjour.",
  summary_status: "completed",
  summary_text: "Le budget est validé.",
  duration_seconds: 1_800,
};
const sharedWithPaul = [{ contact_user_id: PAUL, contact_name: "Paul Martin", shares: [{ share_id: "s1", meeting_id: "m-1", role: "reader", shared_at: minutesAgo(20) }] }];

async function openComite(o: Opened) {
  await openPaul(o);
  await o.page.locator(".shares-meeting-card", { hasText: "Comité" }).click();
  const dialog = o.page.getByRole("dialog", { name: "Comité" });
  await dialog.waitFor();
  return dialog;
}

beforeEach(async () => {
  await standIn();
});

it('from this view the detail shares nothing and asks for no summary: each says so in an "Info" pop-up and sends nothing', async () => {
  await standIn({ meetings: [{ ...COMITE, summary_status: "pending", summary_text: "" }], conversations: paulTalk([]), history: sharedWithPaul });
  const opened = await openShares({ audit: true });
  const dialog = await openComite(opened);
  await dialog.getByRole("button", { name: "Partager", exact: true }).click();
  await toast(opened, "Le partage n'est pas disponible depuis cette vue").filter({ hasText: "Info" }).waitFor();
  expect(await opened.page.getByRole("dialog").count()).toBe(1);

  await dialog.getByRole("tab", { name: "Synthèse" }).click();
  await dialog.getByText("1 modèle disponible").waitFor();
  await dialog.getByRole("button", { name: "Générer" }).click();
  await toast(opened, "La génération de résumé n'est pas disponible pour les réunions partagées").waitFor();
  expect(await dialog.getByText("Cela peut prendre quelques minutes").count()).toBe(0);
  expect(pages.requests().filter((r) => r.method === "POST" && r.path.includes("generate-summary"))).toEqual([]);
});

it('an edited summary is not saved from this view: the "Info" pop-up, no PUT, and the saved text comes back', async () => {
  await standIn({ meetings: [COMITE], conversations: paulTalk([]), history: sharedWithPaul });
  const opened = await openShares();
  const dialog = await openComite(opened);
  await dialog.getByRole("tab", { name: "Synthèse" }).click();
  const editor = dialog.locator(".rich-text-content [contenteditable='true']");
  await editor.getByText("Le budget est validé.").click();
  await opened.page.keyboard.press("End");
  await opened.page.keyboard.type(" Ajout");
  await editor.getByText("Le budget est validé. Ajout").waitFor();
  // Leaving the editor is what saves a summary elsewhere.
  await dialog.getByRole("tab", { name: "Synthèse" }).focus();
  await toast(opened, "La modification du résumé sera disponible prochainement").waitFor();
  await editor.getByText("Le budget est validé.", { exact: true }).waitFor();
  expect(await editor.getByText("Ajout").count()).toBe(0);
  // Leaving the editor again, unchanged, says nothing more.
  await editor.click();
  await dialog.getByRole("tab", { name: "Synthèse" }).focus();
  // A frame and a task later, any pop-up the blur asked for is drawn.
  await opened.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
  expect(await toast(opened, "La modification du résumé sera disponible prochainement").count()).toBe(1);
  expect(pages.requests().filter((r) => r.method === "PUT" && r.path === "/meetings/m-1")).toEqual([]);
});

it("a title saved in the detail renames the conversation's card; a refused one says so and leaves the card", async () => {
  await standIn({ meetings: [COMITE], conversations: paulTalk([]), history: sharedWithPaul });
  const opened = await openShares();
  const { page } = opened;
  const rename = async (dialogName: string, title: string) => {
    await page.getByRole("dialog", { name: dialogName }).getByRole("heading", { name: dialogName }).click();
    const field = page.getByRole("textbox", { name: "Renommer la réunion" });
    await field.fill(title);
    await field.press("Enter");
    await field.waitFor({ state: "detached" });
  };
  await openComite(opened);
  await rename("Comité", "Comité de pilotage");
  await page.getByRole("dialog", { name: "Comité de pilotage" }).waitFor();
  const titles = () => page.getByRole("region", { name: "Paul Martin" }).locator(".shares-meeting-title").allInnerTexts();
  await expect.poll(titles).toEqual(["Comité de pilotage"]);
  expect(
    pages
      .requests()
      .filter((r) => r.method === "PUT" && r.path === "/meetings/m-1")
      .map((r) => (r as unknown as { body_json: unknown }).body_json),
  ).toEqual([{ title: "Comité de pilotage", name: "Comité de pilotage" }]);

  await pages.world().standIn.script({ method: "PUT", path: "/meetings/m-1", responses: [{ status: 503, body: { detail: "indisponible" } }] });
  await rename("Comité de pilotage", "Autre titre");
  await toast(opened, "Impossible de modifier le titre. Vérifiez votre connexion.").filter({ hasText: "Erreur" }).waitFor();
  expect(await titles()).toEqual(["Comité de pilotage"]);
});

it('the contact\'s avatar in the header opens the profile card, and "Fermer" closes it', async () => {
  await standIn({ conversations: paulTalk([]) });
  const opened = await openShares({ audit: true });
  const region = await openPaul(opened);
  await region.getByRole("button", { name: "Profil de Paul Martin" }).click();
  const card = opened.page.getByRole("dialog", { name: "Profil" });
  await card.getByText("Paul Martin").waitFor();
  await card.getByText("paul@example.fr").waitFor();
  await card.getByText("Contact depuis il y a 3 j").waitFor();
  await card.getByRole("button", { name: "Fermer" }).click();
  await card.waitFor({ state: "detached" });
});

it("text bubbles are shaped by their run, and the contact's avatar sits beside the last of what the contact sent before an answer", async () => {
  const text = (n: number, from: string, body: string) => ({ id: uuid(n), sender_user_id: from, message_type: "text", body, created_at: minutesAgo(20 - n) });
  await standIn({
    conversations: paulTalk([text(1, PAUL, "Un"), text(2, PAUL, "Deux"), text(3, PAUL, "Trois"), text(4, "1", "Réponse"), text(5, PAUL, "Seul")]),
  });
  const opened = await openShares();
  const region = await openPaul(opened);
  await region.locator(".shares-body", { hasText: "Seul" }).waitFor();
  const rows = await region
    .locator(".shares-item")
    .evaluateAll((items) =>
      items.map((item) => [
        item.querySelector(".shares-body")?.textContent ?? "",
        /shares-bubble--(\w+)/.exec(item.querySelector(".shares-bubble")?.className ?? "")?.[1] ?? "",
        item.querySelector("[data-avatar-shown] .avatar") !== null,
      ]),
    );
  // The timeline fills the pane whatever it holds.
  expect((await region.locator("ol.shares-timeline").boundingBox())?.height ?? 0).toBeGreaterThan(300);
  expect(rows).toEqual([
    ["Un", "first", false],
    ["Deux", "middle", false],
    ["Trois", "last", true],
    ["Réponse", "single", false],
    ["Seul", "single", true],
  ]);
  // Outgoing bubbles have the small corner on the right, incoming ones on the left.
  const corners = (body: string) =>
    region.locator(".shares-bubble", { hasText: body }).evaluate((bubble) => {
      const style = getComputedStyle(bubble);
      return [style.borderBottomLeftRadius, style.borderBottomRightRadius];
    });
  const [inLeft, inRight] = await corners("Seul");
  const [outLeft, outRight] = await corners("Réponse");
  expect(parseFloat(inLeft ?? "0")).toBeLessThan(parseFloat(inRight ?? "0"));
  expect(parseFloat(outRight ?? "0")).toBeLessThan(parseFloat(outLeft ?? "0"));
});

it("the side panel folds to its avatars with an unread dot and unfolds again; a folded row still opens its conversation", async () => {
  await standIn({
    conversations: [
      { contact_user_id: PAUL, contact_name: "Paul Martin", last_message_at: minutesAgo(1), has_unread: true, unread_count: 2, messages: [] },
      { contact_user_id: "u-lea", contact_name: "Léa Roux", last_message_at: minutesAgo(5), messages: [] },
    ],
  });
  const opened = await openShares({ audit: true });
  const { page } = opened;
  const panel = page.getByRole("complementary", { name: "Mes partages" });
  await panel.getByText("Léa Roux").waitFor();
  const width = async () => (await panel.boundingBox())?.width ?? 0;
  expect(await width()).toBeCloseTo(280, 0);
  await panel.getByRole("button", { name: "Réduire le panneau" }).click();
  await expect.poll(width).toBeCloseTo(56, 0);
  expect(await panel.getByText("Léa Roux").count()).toBe(0);
  expect(await panel.getByRole("searchbox").count()).toBe(0);
  expect(await panel.locator(".shares-row .avatar").count()).toBe(2);
  expect(await panel.locator(".shares-dot").count()).toBe(1);
  await panel.getByRole("button", { name: "Paul Martin, 2 non lus" }).click();
  await page.getByRole("region", { name: "Paul Martin" }).waitFor();
  await panel.getByRole("button", { name: "Déployer le panneau" }).click();
  await expect.poll(width).toBeCloseTo(280, 0);
  await panel.getByText("Léa Roux").waitFor();
});

it("on a narrow window the list takes the whole width; an open conversation takes its place, and its back arrow returns to the list", async () => {
  await standIn({ conversations: paulTalk([{ id: uuid(1), sender_user_id: PAUL, message_type: "text", body: "Bonjour", created_at: minutesAgo(2) }]) });
  const opened = await openShares({ width: 480 });
  const { page } = opened;
  const closeDrawer = page.getByRole("button", { name: "Fermer la barre latérale" });
  if (await closeDrawer.isVisible()) await closeDrawer.click();
  const panel = page.getByRole("complementary", { name: "Mes partages" });
  await panel.getByText("Paul Martin").waitFor();
  expect(await page.getByText("Sélectionnez une conversation").count()).toBe(0);
  expect(await panel.getByRole("button", { name: "Réduire le panneau" }).count()).toBe(0);
  const region = await openPaul(opened);
  await region.locator(".shares-body", { hasText: "Bonjour" }).waitFor();
  expect(await panel.count()).toBe(0);
  await region.getByRole("button", { name: "Retour" }).click();
  await panel.getByText("Paul Martin").waitFor();
  expect(await page.getByRole("region", { name: "Paul Martin" }).count()).toBe(0);
});

it("while the first reads run, five rows stand in the main pane and four in the side panel", async () => {
  await standIn({ conversations: paulTalk([]) });
  await pages.world().standIn.script({ method: "GET", path: "/api/me/conversations", responses: [{ route: true, delay_ms: 5_000 }], then: "repeat_last" });
  const opened = await openShares({ ready: false });
  const { page } = opened;
  // Both panes counted in one look at the page.
  const skeletons = () => page.evaluate(() => [document.querySelectorAll(".shares-main [aria-busy='true'] > span").length, document.querySelectorAll(".shares-panel .shares-row--skeleton").length]);
  await expect.poll(skeletons, { timeout: 8_000 }).toEqual([5, 4]);
  await page.getByText("Sélectionnez une conversation").waitFor({ timeout: 15_000 });
  expect(await skeletons()).toEqual([0, 0]);
});

it("the pictures of the contacts, the history and the organisations are fetched ahead, each once", async () => {
  await standIn({
    contacts: [{ ...PAUL_CONTACT, contact_profile_picture: "https://api.vantrel.app/media/paul.png" }],
    history: [
      { contact_user_id: "u-bruno", contact_name: "Bruno", contact_profile_picture: "https://api.vantrel.app/media/bruno.png", shares: [] },
      { contact_user_id: PAUL, contact_profile_picture: "https://api.vantrel.app/media/paul.png", shares: [] },
    ],
    orgs: { organizations: [{ id: "o1", name: "Acme", logo_url: "https://vantrel.app/logos/acme.png" }] },
  });
  const opened = await openShares();
  const asked = () => opened.desktop.callsOf("image_cache_get").map((call) => String((call.args as { url?: unknown }).url));
  await expect.poll(() => [...new Set(asked())].sort()).toEqual(["https://api.vantrel.app/media/bruno.png", "https://api.vantrel.app/media/paul.png", "https://vantrel.app/logos/acme.png"]);
  expect(asked().length).toBe(3);
});

it('"Supprimer" in the detail deletes the user\'s own meeting after the question, its card leaves the conversation; a refused deletion says so and keeps the detail', async () => {
  await standIn({ meetings: [COMITE], conversations: paulTalk([]), history: sharedWithPaul });
  await pages.world().standIn.script({ method: "DELETE", path: "/simple/meetings/m-1", responses: [{ status: 503, body: { detail: "indisponible" } }] });
  const opened = await openShares({ audit: true });
  const { page } = opened;
  const dialog = await openComite(opened);
  const ask = page.getByRole("alertdialog", { name: "Supprimer l'échange" });
  await dialog.getByRole("button", { name: "Supprimer", exact: true }).click();
  await ask.getByText("Êtes-vous sûr de vouloir supprimer « Comité » ?").waitFor();
  await ask.getByRole("button", { name: "Supprimer", exact: true }).click();
  await toast(opened, "Impossible de supprimer la réunion. Vérifiez votre connexion.").filter({ hasText: "Erreur" }).waitFor();
  expect(await dialog.count()).toBe(1);
  const historyReads = () => pages.requests().filter((r) => r.method === "GET" && r.path === "/api/me/shares/history").length;
  const readsBefore = historyReads();
  await ask.getByRole("button", { name: "Supprimer", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  expect(
    pages
      .requests()
      .filter((r) => r.method === "DELETE")
      .map((r) => r.path),
  ).toEqual(["/simple/meetings/m-1", "/simple/meetings/m-1"]);
  await page.getByRole("region", { name: "Paul Martin" }).getByText("Les réunions partagées apparaîtront ici").waitFor();
  await expect.poll(historyReads).toBeGreaterThan(readsBefore);
});

it('a meeting shared with the user is not deleted from here: "Accès refusé", no question and no request', async () => {
  const fromPaul = {
    ...COMITE,
    id: "m-2",
    title: "Revue de Paul",
    user_id: PAUL,
    owner_id: PAUL,
    shared_by: "Paul Martin",
    shared_at: minutesAgo(10),
    permissions: { role: "editor", include_transcript: true },
  };
  await standIn({ meetings: [fromPaul], conversations: paulTalk([]) });
  await pages.world().standIn.post("/__exchanges/state", { shared: [fromPaul] });
  const opened = await openShares();
  const { page } = opened;
  await openPaul(opened);
  await page.locator(".shares-meeting-card", { hasText: "Revue de Paul" }).click();
  const dialog = page.getByRole("dialog", { name: "Revue de Paul" });
  await dialog.getByRole("button", { name: "Supprimer", exact: true }).click();
  await toast(opened, "Seul le propriétaire peut supprimer cette réunion.").filter({ hasText: "Accès refusé" }).waitFor();
  expect(await page.getByRole("alertdialog").count()).toBe(0);
  expect(await dialog.count()).toBe(1);
  expect(pages.requests().filter((r) => r.method === "DELETE")).toEqual([]);
});

it("a transcript that cannot be read says the file may still be in processing", async () => {
  // No transcript text with the list: the "Échanges" tab reads it.
  await standIn({ meetings: [{ ...COMITE, transcript_text: undefined }], conversations: paulTalk([]), history: sharedWithPaul });
  const opened = await openShares();
  const dialog = await openComite(opened);
  // The view's and the detail's own reads of the meeting answered.
  const reads = () => pages.requests().filter((r) => r.method === "GET" && r.path === "/simple/meetings/m-1").length;
  await expect.poll(reads).toBeGreaterThanOrEqual(2);
  await pages.world().standIn.script({ method: "GET", path: "/simple/meetings/m-1", responses: [{ status: 503, body: { detail: "indisponible" } }] });
  await dialog.getByRole("tab", { name: "Échanges" }).click();
  await toast(opened, "Impossible de charger la transcription. Le fichier est peut-être en cours de traitement.").filter({ hasText: "Erreur" }).waitFor();
});

it("an edit of the transcript the backend refuses says to check the editing rights", async () => {
  await standIn({ meetings: [COMITE], conversations: paulTalk([]), history: sharedWithPaul });
  await pages.world().standIn.script({ method: "PUT", path: "/meetings/m-1", responses: [{ status: 503, body: { detail: "indisponible" } }], then: "repeat_last" });
  const opened = await openShares();
  const dialog = await openComite(opened);
  await dialog.getByRole("tab", { name: "Échanges" }).click();
  await dialog.getByText("Bonjour.", { exact: true }).click();
  await dialog.getByRole("textbox", { name: "Léa" }).fill("Bonjour à tous.");
  await dialog.getByRole("textbox", { name: "Léa" }).press("Tab");
  await toast(opened, "Impossible de sauvegarder la transcription. Vérifiez vos droits d'édition.").filter({ hasText: "Erreur" }).waitFor();
});
