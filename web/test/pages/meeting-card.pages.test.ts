// The meetings page's cards in Chromium against the stand-in: the actions a
// card offers by whose meeting it is, and its "Exporter" menu, whose files
// are read back (pdftotext, the .docx's XML parts).

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import type { Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const TOKEN = "t-marie";

async function standIn(own: object[], shared: object[] = []): Promise<void> {
  const { standIn: stub } = pages.world();
  await stub.reset();
  await stub.setState({ users: { [TOKEN]: { id: 1, email: "marie@example.fr", is_admin: false } } });
  await stub.post("/__page/meetings", { meetings: own });
  await stub.post("/__exchanges/state", { shared });
  await stub.post("/__profile/state", {
    accounts: { [TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
}

async function openList(): Promise<Opened> {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: TOKEN });
  desktop.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  desktop.answer("list_jobs", () => []);
  desktop.answer("notify_frontend_ready", () => null);
  const opened = await pages.open("/meetings", { desktop });
  opened.page.setDefaultTimeout(15_000);
  await opened.page.getByRole("heading", { name: "Mes échanges" }).waitFor();
  return opened;
}

const at = (hoursAgo: number) => new Date(Date.now() - hoursAgo * 3_600_000).toISOString();

beforeEach(async () => {
  await standIn([]);
});

it.each(["reader", "editor"])('a meeting shared with the user as %s offers no "Supprimer"; the user\'s own meeting does', async (role) => {
  await standIn(
    [{ id: "own-1", title: "Mon point", user_id: "1", created_at: at(1), transcript_status: "completed" }],
    [{ id: "sh-1", title: "Revue de Paul", user_id: "9", owner_id: "9", owner_name: "Paul Martin", is_shared: true, created_at: at(2), transcript_status: "completed", permissions: { role } }],
  );
  const { page } = await openList();
  const shared = page.locator('[data-meeting-id="sh-1"]');
  await shared.getByText("Par Paul Martin").waitFor();
  expect(await shared.getByRole("button", { name: "Re-partager" }).count()).toBe(1);
  expect(await shared.getByRole("button", { name: "Supprimer" }).count()).toBe(0);
  expect(await page.locator('[data-meeting-id="own-1"]').getByRole("button", { name: "Supprimer" }).count()).toBe(1);
});

const scratch = mkdtempSync(join(tmpdir(), "card-exports-"));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

const LAYOUT = { header: { showCompanyName: true, companyName: "Atelier Lumière" }, footer: { footerText: "Document interne" }, page: { format: "A4" }, style: {} };

async function exportFromCard(meeting: object, section: "Synthèse" | "Transcription", format: "PDF" | "Word" | "Markdown") {
  await standIn([{ id: "m-1", title: "Point budget", user_id: "1", created_at: at(1), transcript_status: "completed", ...meeting }]);
  await pages.world().standIn.post("/__library/state", {
    templates: [{ id: "tpl-1", name: "Atelier", content: "", is_system: false, is_default: true, created_at: "2026-01-01T00:00:00Z", layout_config: LAYOUT }],
    default_template_id: "tpl-1",
  });
  const opened = await openList();
  opened.desktop.answer("plugin:dialog|save", ({ options }) => `/home/lea/Documents/${(options as { defaultPath: string }).defaultPath}`);
  opened.desktop.answer("plugin:fs|write_file", () => null);
  const card = opened.page.locator('[data-meeting-id="m-1"]');
  await card.getByRole("button", { name: "Exporter", exact: true }).click();
  await opened.page.getByRole("group", { name: section }).getByRole("menuitem", { name: format }).click();
  return { opened, card };
}

async function savedFile(opened: Opened) {
  await expect.poll(() => opened.desktop.callsOf("plugin:fs|write_file").length, { timeout: 30_000 }).toBe(1);
  const name = (opened.desktop.callsOf("plugin:dialog|save")[0]?.args as { options: { defaultPath: string } }).options.defaultPath;
  const { data } = opened.desktop.callsOf("plugin:fs|write_file")[0]?.args as { data: string };
  const file = join(scratch, name);
  writeFileSync(file, Buffer.from(data, "base64"));
  return { name, file };
}

it("the card's transcript PDF holds the entries by speaker with their time stamps; the meeting stays closed", async () => {
  const { opened } = await exportFromCard({ transcript_text: "[00:01] Léa: Bonjour à tous.\n\n[00:05] Hugo: On valide le budget." }, "Transcription", "PDF");
  const { name, file } = await savedFile(opened);
  expect(name).toMatch(/^Transcription_Point_budget_\d{4}-\d\d-\d\d\.pdf$/);
  const text = execFileSync("pdftotext", ["-enc", "UTF-8", file, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
  for (const expected of ["Transcription", "Point budget", "Léa (00:01):", "Bonjour à tous.", "Hugo (00:05):", "On valide le budget."]) expect(text).toContain(expected);
  expect(await opened.page.getByRole("dialog", { name: "Point budget" }).count()).toBe(0);
}, 60_000);

it("the card's summary Word document is in the template's layout", async () => {
  const { opened } = await exportFromCard(
    { transcript_text: "Léa: Bonjour.", summary_status: "completed", summary_text: "# Décisions\n\nLe budget est validé.", template_id: "tpl-1" },
    "Synthèse",
    "Word",
  );
  const { name, file } = await savedFile(opened);
  expect(name).toMatch(/^Compte_rendu_Point_budget_\d{4}-\d\d-\d\d\.docx$/);
  const parts = execFileSync("unzip", ["-Z1", file], { encoding: "utf8" })
    .split("\n")
    .filter((part) => /^word\/(document|header\d*|footer\d*)\.xml$/.test(part));
  const xml = parts.map((part) => execFileSync("unzip", ["-p", file, part], { encoding: "utf8" })).join("\n");
  for (const expected of ["Atelier Lumière", "Document interne", "Le budget est validé."]) expect(xml).toContain(expected);
}, 60_000);

it.each([
  [{ summary_status: "completed", summary_text: "  " }, "Synthèse", "PDF", "La synthèse est vide et ne peut pas être exportée."],
  [{ transcript_text: "" }, "Transcription", "Word", "La transcription n'est pas disponible pour l'exportation."],
] as const)('%o: %s %s says "%s" and saves nothing', async (fields, section, format, error) => {
  const { opened } = await exportFromCard(fields, section, format);
  await opened.page.locator(".toast").filter({ hasText: "Erreur" }).getByText(error).waitFor();
  expect(opened.desktop.callsOf("plugin:dialog|save")).toEqual([]);
});

it("a card shows the marks of the folders holding its meeting; its pop-over files the meeting into a folder and out of another", async () => {
  await standIn([{ id: "m-1", title: "Point budget", user_id: "1", created_at: at(1), transcript_status: "completed" }]);
  await pages.world().standIn.post("/__folders/state", {
    folders: [
      { id: "f-b", name: "Budget", color: "#ef4444", meetings: [{ meeting_id: "m-1", title: "Point budget" }] },
      { id: "f-a", name: "Archives", color: "#22c55e", meetings: [] },
    ],
  });
  const { page } = await openList();
  const card = page.locator('[data-meeting-id="m-1"]');
  await card.locator(".card-folders .card-folder").first().waitFor();
  expect(await card.locator(".card-folders .card-folder").evaluateAll((marks) => marks.map((mark) => (mark as HTMLElement).title))).toEqual(["Budget"]);
  await card.getByRole("button", { name: "Ajouter à un dossier" }).click();
  const popover = page.getByRole("group", { name: "Ajouter à un dossier" });
  // The folder holding the meeting first, then the others by name.
  await expect
    .poll(() => popover.getByRole("checkbox").evaluateAll((boxes) => boxes.map((box) => [box.closest("label")?.textContent, (box as HTMLInputElement).checked])))
    .toEqual([
      ["Budget", true],
      ["Archives", false],
    ]);
  await popover.getByRole("checkbox", { name: "Archives" }).click();
  await expect.poll(() => pages.requests().filter((r) => r.method === "POST" && r.path === "/api/folders/f-a/meetings").length).toBe(1);
  await expect.poll(() => popover.getByRole("checkbox", { name: "Archives" }).isChecked()).toBe(true);
  await popover.getByRole("checkbox", { name: "Budget" }).click();
  await expect.poll(() => pages.requests().filter((r) => r.method === "DELETE" && r.path === "/api/folders/f-b/meetings/m-1").length).toBe(1);
  await expect.poll(() => card.locator(".card-folders .card-folder").evaluateAll((marks) => marks.map((mark) => (mark as HTMLElement).title))).toEqual(["Archives"]);
  // The card stayed a card: no detail opened.
  expect(await page.getByRole("dialog").count()).toBe(0);
});

it('without any folder the pop-over says "Aucun dossier créé"', async () => {
  await standIn([{ id: "m-1", title: "Point budget", user_id: "1", created_at: at(1), transcript_status: "completed" }]);
  await pages.world().standIn.post("/__folders/state", { folders: [] });
  const { page } = await openList();
  await page.locator('[data-meeting-id="m-1"]').getByRole("button", { name: "Ajouter à un dossier" }).click();
  await page.getByRole("group", { name: "Ajouter à un dossier" }).getByText("Aucun dossier créé").waitFor();
});

// The narrow window opens with the side bar drawn over the page: it goes first.
async function closeDrawer(opened: Opened) {
  const close = opened.page.getByRole("button", { name: "Fermer la barre latérale" });
  await opened.page.getByRole("heading", { name: "Mes échanges" }).waitFor();
  if (await close.isVisible()) await close.click();
}

// On a narrow window every card action sits in the card's one menu; its
// two exports are the summary's when there is one, else the transcript's.
it.each([
  [
    "own, summarised",
    { user_id: "1", summary_status: "completed", summary_text: "# Décisions\n\nLe budget est validé.", template_id: "tpl-1" },
    ["Partager", "Export PDF", "Export Word", "Supprimer"],
    /^Compte_rendu_Point_budget_\d{4}-\d\d-\d\d\.pdf$/,
  ],
  ["own, transcribed", { user_id: "1", summary_status: "pending" }, ["Générer", "Partager", "Export PDF", "Export Word", "Supprimer"], /^Transcription_Point_budget_\d{4}-\d\d-\d\d\.pdf$/],
])(
  'on a narrow window a card of a meeting %s gathers its actions in one menu, whose "Export PDF" saves its document',
  async (_, fields, wanted, fileName) => {
    await standIn([{ id: "m-1", title: "Point budget", created_at: at(1), transcript_status: "completed", transcript_text: "Léa: Bonjour à tous.", ...fields }]);
    await pages.world().standIn.post("/__library/state", {
      templates: [{ id: "tpl-1", name: "Atelier", content: "", is_system: false, is_default: true, created_at: "2026-01-01T00:00:00Z", layout_config: LAYOUT }],
      default_template_id: "tpl-1",
    });
    const desktop = new MockDesktop();
    desktop.keepCredentials({ auth_token: TOKEN });
    desktop.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
    desktop.answer("list_jobs", () => []);
    desktop.answer("notify_frontend_ready", () => null);
    desktop.answer("plugin:dialog|save", ({ options }) => `/home/lea/Documents/${(options as { defaultPath: string }).defaultPath}`);
    desktop.answer("plugin:fs|write_file", () => null);
    const opened = await pages.open("/meetings", { desktop, width: 480 });
    opened.page.setDefaultTimeout(15_000);
    const { page } = opened;
    await closeDrawer(opened);
    const card = page.locator('[data-meeting-id="m-1"]');
    await card.getByRole("button", { name: "Actions" }).click();
    const menu = page.getByRole("menu", { name: "Actions" });
    expect(await menu.getByRole("menuitem").allInnerTexts()).toEqual(wanted);
    // The wide window's buttons are not offered beside it.
    expect(await card.getByRole("button", { name: "Exporter", exact: true }).count()).toBe(0);
    await menu.getByRole("menuitem", { name: "Export PDF" }).click();
    const { name } = await savedFile(opened);
    expect(name).toMatch(fileName);
    expect(await page.getByRole("dialog", { name: "Point budget" }).count()).toBe(0);
  },
  60_000,
);

it('on a narrow window a meeting shared with the user offers "Re-partager" in its menu and no "Supprimer", and its share dialog says "OK"', async () => {
  await standIn(
    [],
    [
      {
        id: "sh-1",
        title: "Revue de Paul",
        user_id: "9",
        owner_id: "9",
        owner_name: "Paul Martin",
        is_shared: true,
        created_at: at(2),
        transcript_status: "completed",
        summary_status: "completed",
        summary_text: "Fait.",
        permissions: { role: "reader" },
      },
    ],
  );
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: TOKEN });
  desktop.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  desktop.answer("list_jobs", () => []);
  desktop.answer("notify_frontend_ready", () => null);
  const opened = await pages.open("/meetings", { desktop, width: 480 });
  opened.page.setDefaultTimeout(15_000);
  await closeDrawer(opened);
  const card = opened.page.locator('[data-meeting-id="sh-1"]');
  await card.getByRole("button", { name: "Actions" }).click();
  expect(await opened.page.getByRole("menu", { name: "Actions" }).getByRole("menuitem").allInnerTexts()).toEqual(["Re-partager", "Export PDF", "Export Word"]);
  // Its share dialog has the narrow window's short button label.
  await opened.page.getByRole("menuitem", { name: "Re-partager" }).click();
  const dialog = opened.page.getByRole("dialog", { name: "Partager l'échange" });
  await dialog.getByRole("button", { name: "OK", exact: true }).waitFor();
  expect(await dialog.getByRole("button", { name: /^Partager/ }).count()).toBe(0);
});
