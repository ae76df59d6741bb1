// The meeting detail's two "Exporter" menus, on a meeting of the stand-in
// with a transcript and a summary: the files go through the save dialog and
// the file writer of the desktop; a success shows the saved confirmation (the
// detail shows no pop-up for it), a failure an "Erreur" pop-up. Also: a
// cancelled save shows nothing, an empty summary, and the transcript's copy
// read back from Chromium's clipboard.

import type { Locator } from "playwright-core";
import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { PAGE_TOKEN, signInStandIn, type Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const standIn = () => pages.world().standIn;

beforeEach(async () => {
  await standIn().reset();
  await signInStandIn(pages.world());
  await standIn().post("/__library/state", {
    templates: [{ id: "tpl-1", name: "Compte rendu", content: "", is_system: true, is_default: true, created_at: "2026-01-01T00:00:00Z" }],
    default_template_id: "tpl-1",
  });
  // The detail's share button reads the account's contacts.
  await standIn().post("/__profile/state", {
    accounts: { [PAGE_TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
});

const TRANSCRIPT = "Léa: Bonjour à tous, on commence par le budget.\n\nHugo: D'accord, je présente les chiffres.";

const meeting = (fields: object = {}) => ({
  id: "m-1",
  title: "Point d'équipe 12/03",
  user_id: "1",
  created_at: "2026-03-12T09:00:00Z",
  transcript_status: "completed",
  transcript_text: TRANSCRIPT,
  summary_status: "completed",
  summary_text: "# Décisions\n\nLe budget est validé.",
  template_id: "tpl-1",
  ...fields,
});

async function openDetail(desktop: MockDesktop, fields: object = {}, tab = "transcription") {
  await standIn().post("/__page/meetings", { meetings: [meeting(fields)] });
  desktop.keepCredentials({ auth_token: PAGE_TOKEN });
  const scripts: string[] = [];
  const opened = await pages.open(`/meetings/m-1?tab=${tab}`, { desktop });
  opened.page.on("request", (request) => {
    if (request.resourceType() === "script") scripts.push(request.url());
  });
  const dialog = opened.page.getByRole("dialog", { name: "Point d'équipe 12/03" });
  await dialog.waitFor();
  return { opened, page: opened.page, dialog, scripts };
}

const trigger = (dialog: Locator) => dialog.getByRole("button", { name: "Exporter", exact: true });

// Opens the detail's "Exporter" menu; its item of that name. A click that
// lands while the detail is still settling (its transcript arriving) opens
// nothing: it clicks again while the menu stays closed.
async function menuItem(dialog: Locator, name: string): Promise<Locator> {
  const item = dialog.page().getByRole("menuitem", { name });
  await expect
    .poll(async () => {
      if ((await item.count()) > 0) return true;
      if (
        (await trigger(dialog)
          .getAttribute("aria-expanded", { timeout: 2000 })
          .catch(() => null)) === "false"
      ) {
        await trigger(dialog)
          .click({ timeout: 2000 })
          .catch(() => undefined);
      }
      return (await item.count()) > 0;
    })
    .toBe(true);
  return item;
}

const toasts = (o: Opened) => o.page.locator(".toast");

it("a transcript PDF export asks the save dialog for its name and filter, then writes PDF bytes there", async () => {
  const desktop = new MockDesktop();
  desktop.answer("plugin:dialog|save", ({ options }) => `/home/lea/Documents/${(options as { defaultPath: string }).defaultPath}`);
  desktop.answer("plugin:fs|write_file", () => null);
  const { opened, page, dialog, scripts } = await openDetail(desktop);
  await dialog.getByText("Bonjour à tous, on commence par le budget.").waitFor();
  pages.audit();
  // The PDF writer is fetched when the export is asked for, not before.
  expect(scripts.filter((url) => /jspdf/i.test(url))).toEqual([]);
  await (await menuItem(dialog, "Exporter en PDF")).click();
  // The saved confirmation, with its own texts.
  await page.getByRole("status").filter({ hasText: "Réunion terminée" }).getByText("Enregistrement sauvegardé avec succès").waitFor();
  expect(await toasts(opened).count()).toBe(0);

  const asked = desktop.callsOf("plugin:dialog|save");
  expect(asked).toHaveLength(1);
  const options = (asked[0]?.args as { options: { defaultPath: string; filters: unknown } }).options;
  expect(options.defaultPath).toMatch(/^Transcription_Point_d_équipe_12_03_\d{4}-\d\d-\d\d\.pdf$/);
  expect(options.filters).toEqual([{ name: "Document PDF", extensions: ["pdf"] }]);
  const writes = desktop.callsOf("plugin:fs|write_file");
  expect(writes).toHaveLength(1);
  const { path, data } = writes[0]?.args as { path: string; data: string };
  expect(path).toBe(`/home/lea/Documents/${options.defaultPath}`);
  expect(Buffer.from(data, "base64").subarray(0, 5).toString("latin1")).toBe("%PDF-");
  expect(desktop.calls.indexOf(asked[0] as never)).toBeLessThan(desktop.calls.indexOf(writes[0] as never));
  expect(scripts.some((url) => /jspdf/i.test(url))).toBe(true);
  // The PDF writer's first load, on a loaded machine.
}, 60_000);

it("a transcript Markdown export writes the entries by speaker", async () => {
  const desktop = new MockDesktop();
  desktop.answer("plugin:dialog|save", ({ options }) => `/tmp/${(options as { defaultPath: string }).defaultPath}`);
  desktop.answer("plugin:fs|write_file", () => null);
  const { page, dialog } = await openDetail(desktop);
  await (await menuItem(dialog, "Exporter en Markdown")).click();
  await page.getByRole("status").filter({ hasText: "Réunion terminée" }).waitFor();
  const { data } = desktop.callsOf("plugin:fs|write_file")[0]?.args as { data: string };
  const text = Buffer.from(data, "base64").toString("utf8");
  expect(text).toContain("Point d'équipe 12/03");
  expect(text).toMatch(/\n\*\*Léa:\*\* Bonjour à tous, on commence par le budget\.\n\n\*\*Hugo:\*\* D'accord, je présente les chiffres\.\n\n$/);
});

it("a cancelled save dialog writes nothing and shows nothing", async () => {
  const desktop = new MockDesktop();
  desktop.answer("plugin:dialog|save", () => null);
  desktop.answer("plugin:fs|write_file", () => null);
  const { opened, page, dialog } = await openDetail(desktop);
  const item = await menuItem(dialog, "Exporter en PDF");
  await item.click();
  await expect.poll(() => desktop.callsOf("plugin:dialog|save").length).toBe(1);
  // The export ended: its menu closed, and opens again with every item ready.
  await expect.poll(() => item.count()).toBe(0);
  await menuItem(dialog, "Exporter en PDF");
  const disabled = () => page.getByRole("menuitem").evaluateAll((all) => all.map((item) => (item as HTMLButtonElement).disabled));
  expect(await disabled()).toEqual([false, false, false, false]);
  expect(desktop.callsOf("plugin:fs|write_file")).toEqual([]);
  expect(await toasts(opened).count()).toBe(0);
  expect(await page.getByRole("status").filter({ hasText: "Réunion terminée" }).count()).toBe(0);
  expect(desktop.callsOf("log_write").filter((call) => call.args.level === "ERROR")).toEqual([]);
});

it("a summary PDF export writes PDF bytes; an empty fenced summary is reported empty without a dialog", async () => {
  const desktop = new MockDesktop();
  desktop.answer("plugin:dialog|save", ({ options }) => `/tmp/${(options as { defaultPath: string }).defaultPath}`);
  desktop.answer("plugin:fs|write_file", () => null);
  const first = await openDetail(desktop, {}, "summary");
  await first.dialog.getByRole("heading", { name: "Décisions" }).waitFor();
  await (await menuItem(first.dialog, "Exporter en PDF")).click();
  await first.page.getByRole("status").filter({ hasText: "Réunion terminée" }).waitFor();
  const { data } = desktop.callsOf("plugin:fs|write_file")[0]?.args as { data: string };
  expect(Buffer.from(data, "base64").subarray(0, 5).toString("latin1")).toBe("%PDF-");
  await first.opened.context.close();

  const fenced = new MockDesktop();
  fenced.answer("plugin:dialog|save", () => null);
  const { opened, dialog } = await openDetail(fenced, { summary_text: "```\n```" }, "summary");
  await (await menuItem(dialog, "Exporter en PDF")).click();
  await toasts(opened).filter({ hasText: "Erreur" }).getByText("Le compte rendu est vide").waitFor();
  expect(fenced.callsOf("plugin:dialog|save")).toEqual([]);
}, 60_000);

it("the menus show only with something to export; the transcript's copy puts its Markdown on the clipboard", async () => {
  const bare = await openDetail(new MockDesktop(), { transcript_text: "", summary_status: "pending", summary_text: "" });
  const bareDialog = bare.dialog;
  await bareDialog.getByRole("tab", { name: "Échanges" }).waitFor();
  expect(await trigger(bareDialog).count()).toBe(0);
  await bareDialog.getByRole("tab", { name: "Synthèse" }).click();
  await bareDialog.getByText("1 modèle disponible").waitFor();
  expect(await trigger(bareDialog).count()).toBe(0);
  await bare.opened.context.close();

  const { opened, page, dialog } = await openDetail(new MockDesktop());
  const { context } = opened;
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(page.url()).origin });
  const copy = await menuItem(dialog, "Copier (Markdown)");
  // Audited with the transcript's menu open.
  expect(await opened.accessibility()).toEqual([]);
  expect(await copy.textContent()).toBe("Copier (Markdown)Coller dans Slack, Notion, Teams…");
  await copy.click();
  await expect.poll(() => page.getByRole("menuitem").first().textContent()).toMatch(/^Copié !/);
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
    "# Point d'équipe 12/03\n*12/03/2026*\n\n**Léa**\nBonjour à tous, on commence par le budget.\n\n**Hugo**\nD'accord, je présente les chiffres.",
  );
  // The detail shows no pop-up for the copy either.
  expect(await opened.page.locator(".toast").count()).toBe(0);
  await expect.poll(() => page.getByRole("menuitem").first().textContent(), { timeout: 5000 }).toMatch(/^Copier \(Markdown\)/);
  expect(opened.desktop.callsOf("plugin:dialog|save")).toEqual([]);
});
