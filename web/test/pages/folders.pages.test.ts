// The folders page in Chromium against the stand-in: an emptied description
// sent as "", a cycle of parent links shown at the top level, meetings
// added one by one with one refused, the folder cards and their menu by
// keyboard, and a shared sub-folder whose parent the user cannot see.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { CUT_CONNECTION, dropFaults, FAILED_READS, type Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const TOKEN = "t-marie";

async function standIn(state: { folders: object[]; refuse_meetings?: string[] }, meetings: object[] = []): Promise<void> {
  const { standIn: stub } = pages.world();
  await stub.reset();
  await stub.setState({ users: { [TOKEN]: { id: 1, email: "marie@example.fr", is_admin: false } } });
  await stub.post("/__page/meetings", { meetings });
  await stub.post("/__profile/state", {
    accounts: { [TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
  await stub.post("/__folders/state", state);
}

async function openFolders(path = "/dossiers", audit = false): Promise<Opened> {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: TOKEN });
  desktop.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  desktop.answer("list_jobs", () => []);
  desktop.answer("notify_frontend_ready", () => null);
  const opened = await pages.open(path, { desktop, audit });
  opened.page.setDefaultTimeout(8_000);
  await opened.page.getByRole("heading", { name: "Dossiers", exact: true }).waitFor();
  return opened;
}

const bodies = (method: string, path: string) =>
  pages
    .requests()
    .filter((r) => r.method === method && r.path === path)
    .map((r) => (r as unknown as { body_json: unknown }).body_json);

const card = (o: Opened, id: string) => o.page.locator(`[data-folder-id="${id}"]`);

beforeEach(async () => {
  await standIn({ folders: [] });
});

it('an emptied description is sent as "" and the reopened folder shows none', async () => {
  await standIn({ folders: [{ id: "f1", name: "Projet Alpha", description: "Ancienne note", color: "#10b981", icon: "star", meeting_count: 0 }] });
  const opened = await openFolders("/dossiers", true);
  const { page } = opened;
  await page.getByRole("button", { name: "Options pour Projet Alpha" }).click();
  await page.getByRole("menuitem", { name: "Modifier" }).click();
  const dialog = page.getByRole("dialog", { name: "Modifier le dossier" });
  await dialog.getByLabel("Description (optionnel)").fill("   ");
  await dialog.getByRole("button", { name: "Enregistrer" }).click();
  await page.getByText("Dossier modifié avec succès").waitFor();
  expect(bodies("PUT", "/api/folders/f1")).toEqual([{ name: "Projet Alpha", description: "", color: "#10b981", icon: "star" }]);
  await card(opened, "f1")
    .getByRole("button", { name: /Projet Alpha/ })
    .first()
    .click();
  await page.getByRole("heading", { name: "Projet Alpha", level: 2 }).waitFor();
  expect(await page.locator(".folder-description").count()).toBe(0);
  expect(new URL(page.url()).search).toBe("?folder=f1");
});

it("two folders that name each other as parent both show at the top level, each its own breadcrumb", async () => {
  await standIn({
    folders: [
      { id: "a", name: "Aller", parent_id: "b" },
      { id: "b", name: "Retour", parent_id: "a" },
    ],
  });
  const opened = await openFolders();
  const { page } = opened;
  await card(opened, "a").waitFor({ timeout: 2_000 });
  await card(opened, "b").waitFor({ timeout: 2_000 });
  await card(opened, "a").locator(".folder-card-open").press("Enter");
  await page.getByRole("heading", { name: "Aller", level: 2 }).waitFor();
  const crumbs = page.getByRole("navigation", { name: "Chemin du dossier" });
  expect((await crumbs.innerText()).replace(/\s+/g, " ").trim()).toBe("⌂ Dossiers › Aller");
  // Inside, the other folder of the cycle is not a sub-folder.
  await page.getByText("0 sous-dossier · 0 réunion").waitFor();
});

it("a shared sub-folder without its parent shows at the top level, its breadcrumb only itself", async () => {
  await standIn({
    folders: [
      { id: "s", name: "Partagé", parent_id: "hidden", is_shared: true, shared_by: "Paul", my_role: "contributor", my_permissions: { can_share: false, can_add_meetings: true } },
      { id: "t", name: "Dedans", parent_id: "s", is_shared: true },
    ],
  });
  const opened = await openFolders();
  const { page } = opened;
  await card(opened, "s").getByText("Par Paul").waitFor();
  expect(await card(opened, "t").count()).toBe(0);
  await card(opened, "s").locator(".folder-card-open").press(" ");
  await page.getByText("Partagé par Paul • Contributeur").waitFor();
  const crumbs = page.getByRole("navigation", { name: "Chemin du dossier" });
  expect((await crumbs.innerText()).replace(/\s+/g, " ").trim()).toBe("⌂ Dossiers › Partagé");
  await card(opened, "t").waitFor();
  // can_share false: no sharing; shared: no sub-folder; adding allowed.
  expect(await page.getByRole("button", { name: "Partage / rôles" }).count()).toBe(0);
  expect(await page.getByRole("button", { name: "Sous-dossier" }).count()).toBe(0);
  await page.getByRole("button", { name: "Ajouter un échange" }).first().waitFor();
  // The shared folder's menu offers leaving it, never deleting it.
  await card(opened, "t").getByRole("button", { name: "Options pour Dedans" }).click();
  expect(await page.getByRole("menuitem").allInnerTexts()).toEqual(["Retirer de mon espace"]);
});

it("the options menu opens from the keyboard, arrows move, Escape closes it and gives focus back", async () => {
  await standIn({ folders: [{ id: "f1", name: "Projet", meeting_count: 2 }] });
  const opened = await openFolders();
  const { page } = opened;
  await card(opened, "f1").getByText("2 réunions").waitFor();
  const options = page.getByRole("button", { name: "Options pour Projet" });
  await options.focus();
  await page.keyboard.press("Enter");
  const focused = () => page.evaluate(() => document.activeElement?.textContent ?? "");
  await expect.poll(focused).toBe("Modifier");
  await page.keyboard.press("ArrowDown");
  await expect.poll(focused).toBe("Partager");
  await page.keyboard.press("ArrowDown");
  await expect.poll(focused).toBe("Supprimer");
  await page.keyboard.press("ArrowDown");
  await expect.poll(focused).toBe("Modifier");
  await page.keyboard.press("ArrowUp");
  await expect.poll(focused).toBe("Supprimer");
  await page.keyboard.press("Escape");
  expect(await page.getByRole("menu").count()).toBe(0);
  expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Options pour Projet");
});

it("adding three meetings with one refused shows both banners and sends one request after the other", async () => {
  const now = Date.now();
  const meetings = ["Un", "Deux", "Trois"].map((title, i) => ({ id: `m${String(i + 1)}`, title, created_at: new Date(now - i * 3_600_000).toISOString(), transcript_status: "completed" }));
  await standIn({ folders: [{ id: "f1", name: "Projet", meeting_count: 0, meetings: [] }], refuse_meetings: ["m2"] }, meetings);
  const opened = await openFolders("/dossiers?folder=f1");
  const { page } = opened;
  await page.getByText("Aucune réunion dans ce dossier").waitFor();
  await page.getByRole("button", { name: "Ajouter un échange" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Ajouter une réunion" });
  for (const title of ["Un", "Deux", "Trois"]) await dialog.getByRole("checkbox", { name: new RegExp(title) }).check();
  await dialog.getByRole("button", { name: "Ajouter (3)" }).click();
  await page.getByText("2 réunions ajoutées au dossier").waitFor();
  await page.getByText("Une réunion n'a pas pu être ajoutée").waitFor();
  expect(bodies("POST", "/api/folders/f1/meetings")).toEqual([{ meeting_id: "m1" }, { meeting_id: "m2" }, { meeting_id: "m3" }]);
  expect(await page.locator(".folder-meeting").count()).toBe(2);
  // The success banner goes after 3 s; the error stays.
  await page.getByText("2 réunions ajoutées au dossier").waitFor({ state: "detached", timeout: 6_000 });
  expect(await page.getByText("Une réunion n'a pas pu être ajoutée").count()).toBe(1);
});

it("the share dialog sends the chosen contact's share id over a typed one, upper-cases and cuts the typed id", async () => {
  await standIn({ folders: [{ id: "f1", name: "Projet" }] });
  await pages.world().standIn.post("/__profile/state", {
    accounts: {
      [TOKEN]: {
        profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" },
        share_id: "MAR123",
        contacts: [{ id: "c1", contact_user_id: "u-paul", contact_name: "Paul Martin", contact_email: "paul@example.fr", contact_share_id: "PAU123" }],
      },
    },
  });
  const opened = await openFolders();
  const { page } = opened;
  await page.getByRole("button", { name: "Options pour Projet" }).click();
  await page.getByRole("menuitem", { name: "Partager" }).click();
  const dialog = page.getByRole("dialog", { name: "Partager — Projet" });
  const typed = dialog.getByLabel("Ou par ID de partage");
  await typed.pressSequentially("xyz789q");
  expect(await typed.inputValue()).toBe("XYZ789");
  await dialog.getByRole("button", { name: "Paul Martin" }).click();
  await dialog.getByLabel(/Contributeur/).check();
  await dialog.getByRole("button", { name: "Partager", exact: true }).click();
  await page.getByText("Dossier partagé avec succès").waitFor();
  expect(bodies("POST", "/api/folders/f1/share")).toEqual([{ share_id: "PAU123", role: "contributor", auto_share_new_meetings: true }]);
  // The dialog stays open, the typed id cleared, the new share listed.
  expect(await typed.inputValue()).toBe("");
  await dialog.getByText("PAU123").waitFor();
});

it("a name reaching 50 characters warns once, and the 51st character is refused", async () => {
  const opened = await openFolders();
  const { page } = opened;
  await page.getByRole("button", { name: "Nouveau dossier" }).first().click();
  const name = page.getByRole("dialog", { name: "Nouveau dossier" }).getByLabel("Nom");
  await name.fill("x".repeat(49));
  await name.pressSequentially("yz");
  expect(await name.inputValue()).toBe(`${"x".repeat(49)}y`);
  await page.getByText("Le nom du dossier est limité à 50 caractères.").waitFor();
  expect(await page.getByText("Limite atteinte").count()).toBe(1);
});

it("a folder changed elsewhere is read again when the backend says so", async () => {
  await pages.world().standIn.setState({ users: { [TOKEN]: { id: 1, email: "marie@example.fr", is_admin: false } }, sse_tokens: ["sse-marie"] });
  await pages.world().standIn.post("/__folders/state", { folders: [{ id: "f1", name: "Avant" }] });
  const opened = await openFolders("/dossiers?folder=f1");
  const { page } = opened;
  await page.getByRole("heading", { name: "Avant", level: 2 }).waitFor();
  await expect.poll(() => pages.requests().filter((r) => r.path === "/api/events/stream").length).toBe(1);
  await pages.world().standIn.post("/__folders/state", { folders: [{ id: "f1", name: "Après" }] });
  await pages.world().standIn.pushEvent({ type: "folder.updated", folder_id: "f1" });
  await page.getByRole("heading", { name: "Après", level: 2 }).waitFor({ timeout: 2_000 });
});

it("opening the address with a folder and a meeting shows the meeting over the open folder; closing keeps the folder", async () => {
  const meeting = { id: "m1", title: "Point budget", created_at: new Date().toISOString(), transcript_status: "completed", summary_status: "completed", summary_text: "Budget validé." };
  await standIn(
    {
      folders: [
        {
          id: "f1",
          name: "Projet",
          meetings: [
            { meeting_id: "m1", title: "Point budget" },
            { meeting_id: "m1", title: "Doublon" },
          ],
        },
      ],
    },
    [meeting],
  );
  const opened = await openFolders("/dossiers?folder=f1&meeting=m1");
  const { page } = opened;
  await page.getByRole("heading", { name: "Projet", level: 2 }).waitFor();
  const dialog = page.getByRole("dialog", { name: "Point budget" });
  await dialog.waitFor();
  // The meeting listed twice shows once.
  expect(await page.locator(".folder-meeting").count()).toBe(1);
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  expect(new URL(page.url()).search).toBe("?folder=f1");
});

const toast = (o: Opened, text: string) => o.page.locator(".toast").filter({ hasText: text });

it('the detail deletes the user\'s own meeting after "Supprimer l\'échange", a refused deletion says so and keeps it open; another\'s meeting offers no "Supprimer"', async () => {
  const at = new Date().toISOString();
  const own = {
    id: "m1",
    title: "Point budget",
    user_id: "1",
    created_at: at,
    transcript_status: "completed",
    transcript_text: "Léa: Bonjour.",
    summary_status: "completed",
    summary_text: "Budget validé.",
  };
  const other = { ...own, id: "m2", title: "Revue de Paul", user_id: "7" };
  await standIn(
    {
      folders: [
        {
          id: "f1",
          name: "Projet",
          meetings: [
            { meeting_id: "m1", title: "Point budget" },
            { meeting_id: "m2", title: "Revue de Paul" },
          ],
        },
      ],
    },
    [own, other],
  );
  await pages.world().standIn.script({ method: "DELETE", path: "/simple/meetings/m1", responses: [{ status: 503, body: { detail: "indisponible" } }] });
  const opened = await openFolders("/dossiers?folder=f1&meeting=m2");
  const { page } = opened;
  const theirs = page.getByRole("dialog", { name: "Revue de Paul" });
  await theirs.getByRole("tab", { name: "Synthèse" }).waitFor();
  expect(await theirs.getByRole("button", { name: "Supprimer", exact: true }).count()).toBe(0);
  await page.keyboard.press("Escape");
  await theirs.waitFor({ state: "detached" });

  await page.locator(`.folder-meeting[data-meeting-id="m1"] .folder-meeting-open`).click();
  const dialog = page.getByRole("dialog", { name: "Point budget" });
  await dialog.getByRole("button", { name: "Supprimer", exact: true }).click();
  const ask = page.getByRole("alertdialog", { name: "Supprimer l'échange" });
  await ask.getByText("Êtes-vous sûr de vouloir supprimer « Point budget » ?").waitFor();
  await ask.getByRole("button", { name: "Supprimer", exact: true }).click();
  await toast(opened, "Impossible de supprimer l'échange.").filter({ hasText: "Erreur" }).waitFor();
  expect(await dialog.count()).toBe(1);
  await ask.getByRole("button", { name: "Supprimer", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  expect(new URL(page.url()).search).toBe("?folder=f1");
  expect(
    pages
      .requests()
      .filter((r) => r.method === "DELETE")
      .map((r) => r.path),
  ).toEqual(["/simple/meetings/m1", "/simple/meetings/m1"]);
});

it("a meeting the store does not hold is read first under a skeleton, opens on the tab the read calls for, with the default template chosen; one the backend does not give shows its folder entry", async () => {
  const at = new Date().toISOString();
  const record = {
    id: "m9",
    title: "Point budget",
    user_id: "1",
    created_at: at,
    transcript_status: "completed",
    transcript_text: "Léa: Bonjour.",
    summary_status: "completed",
    summary_text: "# Décisions\n\nBudget validé.",
  };
  await standIn(
    {
      folders: [
        {
          id: "f1",
          name: "Projet",
          meetings: [
            { meeting_id: "m9", title: "Point budget", summary_status: "pending", date: at },
            { meeting_id: "gone", title: "Revue partagée", summary_status: "pending", date: at },
          ],
        },
      ],
    },
    [record, { ...record, id: "m8", title: "À résumer", summary_status: "pending", summary_text: "" }],
  );
  const { standIn: stub } = pages.world();
  await stub.post("/__library/state", {
    templates: [
      { id: "tpl-a", name: "Standard", content: "", is_system: true, created_at: "2026-01-01T00:00:00Z" },
      { id: "tpl-b", name: "Comité", content: "", is_system: false, is_default: true, created_at: "2026-01-01T00:00:00Z" },
    ],
    default_template_id: "tpl-b",
  });
  // The list holds none of them; the meeting's own read is slow.
  await stub.script({ method: "GET", path: "/simple/meetings/", responses: [{ status: 200, body: [] }], then: "repeat_last" });
  await stub.script({ method: "GET", path: "/simple/meetings/m9", responses: [{ route: true, delay_ms: 1_500 }] });
  const opened = await openFolders("/dossiers?folder=f1&meeting=m9");
  const { page } = opened;
  await page.getByRole("dialog", { name: "Chargement…" }).waitFor();
  expect(await page.getByRole("dialog", { name: "Chargement…" }).getAttribute("aria-busy")).toBe("true");
  const dialog = page.getByRole("dialog", { name: "Point budget" });
  await dialog.getByRole("heading", { name: "Décisions" }).waitFor();
  expect(await dialog.getByRole("tab", { name: "Synthèse" }).getAttribute("aria-selected")).toBe("true");
  expect(await page.getByRole("dialog", { name: "Chargement…" }).count()).toBe(0);
  await dialog.getByRole("button", { name: "Fermer", exact: true }).click();
  await dialog.waitFor({ state: "detached" });

  await page.goto(`${new URL(page.url()).origin}/dossiers?folder=f1&meeting=m8`);
  const toSummarise = page.getByRole("dialog", { name: "À résumer" });
  await toSummarise.getByRole("tab", { name: "Synthèse" }).click();
  await toSummarise.getByText("2 modèles disponibles").waitFor();
  expect(await toSummarise.getByRole("radio", { name: /Comité/ }).isChecked()).toBe(true);
  expect(await toSummarise.getByRole("radio", { name: /Standard/ }).isChecked()).toBe(false);
  await toSummarise.getByRole("button", { name: "Fermer", exact: true }).click();
  await toSummarise.waitFor({ state: "detached" });

  await page.locator(`.folder-meeting[data-meeting-id="gone"] .folder-meeting-open`).click();
  await page.getByRole("dialog", { name: "Revue partagée" }).waitFor();
});

it.each(FAILED_READS)('a folder list whose read was %s says so with "Réessayer", never the empty list; retrying reads it', async (_, reply) => {
  await standIn({ folders: [{ id: "f1", name: "Projet Alpha", meeting_count: 0 }] });
  const { standIn: stub } = pages.world();
  await stub.script({ method: "GET", path: "/api/folders", responses: [reply], then: "repeat_last" });
  const opened = await openFolders();
  const { page } = opened;
  const failed = page.getByRole("alert").filter({ hasText: "Erreur lors du chargement des dossiers" });
  await failed.waitFor();
  expect(await page.getByText("Aucun dossier", { exact: true }).count()).toBe(0);
  await stub.script({ method: "GET", path: "/api/folders", responses: [{ route: true }], then: "repeat_last" });
  await failed.getByRole("button", { name: "Réessayer" }).click();
  await page.getByText("Projet Alpha").waitFor();
  expect(await failed.count()).toBe(0);
  dropFaults(opened, [CUT_CONNECTION]);
});
