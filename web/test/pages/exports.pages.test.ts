import type { Locator } from "playwright-core";
import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { signedInDesktop, signInStandIn } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();

beforeEach(async () => {
  await pages.world().standIn.reset();
  await signInStandIn(pages.world());
});

const TRANSCRIPT = "Léa: Bonjour à tous, on commence par le budget.\nHugo: D'accord, je présente les chiffres.";

async function openExports(desktop: MockDesktop) {
  const scripts: string[] = [];
  const opened = await pages.open("/exports", { desktop: signedInDesktop(desktop) });
  opened.page.on("request", (request) => {
    if (request.resourceType() === "script") scripts.push(request.url());
  });
  const transcript = opened.page.getByRole("region", { name: "Transcription" });
  await transcript.getByRole("textbox").fill(TRANSCRIPT);
  return { opened, page: opened.page, transcript, scripts };
}

// Opens the section's "Exporter" menu; its item of that name.
async function menuItem(section: Locator, name: string): Promise<Locator> {
  const trigger = section.getByRole("button", { name: "Exporter", exact: true });
  if ((await trigger.getAttribute("aria-expanded")) !== "true") await trigger.click();
  return section.getByRole("menuitem", { name });
}

it("a transcript PDF export asks the save dialog for its name and filter, then writes PDF bytes there", async () => {
  const desktop = new MockDesktop();
  desktop.answer("plugin:dialog|save", ({ options }) => `/home/lea/Documents/${(options as { defaultPath: string }).defaultPath}`);
  desktop.answer("plugin:fs|write_file", () => null);
  const { page, transcript, scripts } = await openExports(desktop);
  pages.audit();
  // The PDF writer is fetched when the export is asked for, not before.
  expect(scripts.filter((url) => /jspdf/i.test(url))).toEqual([]);
  await (await menuItem(transcript, "Exporter en PDF")).click();
  await page.locator(".toast").getByText("La transcription a été exportée au format PDF").waitFor();
  // The saved confirmation, with its own texts.
  await page.getByRole("status").filter({ hasText: "Réunion terminée" }).getByText("Enregistrement sauvegardé avec succès").waitFor();

  const asked = desktop.callsOf("plugin:dialog|save");
  expect(asked).toHaveLength(1);
  const options = (asked[0]?.args as { options: { defaultPath: string; filters: unknown } }).options;
  expect(options.defaultPath).toMatch(/^Transcription_Point_d__quipe_12_03_\d{4}-\d\d-\d\d\.pdf$/);
  expect(options.filters).toEqual([{ name: "Document PDF", extensions: ["pdf"] }]);
  const writes = desktop.callsOf("plugin:fs|write_file");
  expect(writes).toHaveLength(1);
  const { path, data } = writes[0]?.args as { path: string; data: string };
  expect(path).toBe(`/home/lea/Documents/${options.defaultPath}`);
  expect(Buffer.from(data, "base64").subarray(0, 5).toString("latin1")).toBe("%PDF-");
  expect(desktop.calls.indexOf(asked[0] as never)).toBeLessThan(desktop.calls.indexOf(writes[0] as never));
  expect(scripts.some((url) => /jspdf/i.test(url))).toBe(true);
});

it("a cancelled save dialog writes nothing and shows nothing", async () => {
  const desktop = new MockDesktop();
  desktop.answer("plugin:dialog|save", () => null);
  desktop.answer("plugin:fs|write_file", () => null);
  const { page, transcript } = await openExports(desktop);
  const item = await menuItem(transcript, "Exporter en PDF");
  await item.click();
  await expect.poll(() => desktop.callsOf("plugin:dialog|save").length).toBe(1);
  // The export ended: its menu closed, and opens again with every item ready.
  await expect.poll(() => item.count()).toBe(0);
  await menuItem(transcript, "Exporter en PDF");
  const disabled = () => transcript.getByRole("menuitem").evaluateAll((all) => all.map((item) => (item as HTMLButtonElement).disabled));
  expect(await disabled()).toEqual([false, false, false, false]);
  expect(desktop.callsOf("plugin:fs|write_file")).toEqual([]);
  expect(await page.locator(".toast").count()).toBe(0);
  expect(await page.getByRole("status").count()).toBe(0);
  expect(desktop.callsOf("log_write").filter((call) => call.args.level === "ERROR")).toEqual([]);
});

it("an empty fenced summary is reported empty without a dialog", async () => {
  const desktop = new MockDesktop();
  desktop.answer("plugin:dialog|save", () => null);
  const { page } = await openExports(desktop);
  const summary = page.getByRole("region", { name: "Compte rendu" });
  await summary.getByRole("textbox").fill("```\n```");
  await (await menuItem(summary, "Exporter en PDF")).click();
  await page.getByText("Le compte rendu est vide").waitFor();
  expect(desktop.callsOf("plugin:dialog|save")).toEqual([]);
});

it("the menus show only with something to export; the transcript's copy puts its Markdown on the clipboard", async () => {
  const desktop = new MockDesktop();
  const opened = await pages.open("/exports", { desktop: signedInDesktop(desktop) });
  const { page, context } = opened;
  // Audited with the transcript's menu open.
  pages.audit();
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(page.url()).origin });
  const transcript = page.getByRole("region", { name: "Transcription" });
  const summary = page.getByRole("region", { name: "Compte rendu" });
  const trigger = (section: Locator) => section.getByRole("button", { name: "Exporter", exact: true });
  expect([await trigger(transcript).count(), await trigger(summary).count()]).toEqual([0, 0]);
  await summary.getByRole("textbox").fill("  \n ");
  expect(await trigger(summary).count()).toBe(0);
  await transcript.getByRole("textbox").fill(TRANSCRIPT);
  await summary.getByRole("textbox").fill("# Point d'équipe");
  expect([await trigger(transcript).count(), await trigger(summary).count()]).toEqual([1, 1]);

  const copy = await menuItem(transcript, "Copier (Markdown)");
  expect(await copy.textContent()).toBe("Copier (Markdown)Coller dans Slack, Notion, Teams…");
  await copy.click();
  await page.locator(".toast").getByText("Transcription copiée en Markdown").waitFor();
  expect(await transcript.getByRole("menuitem").first().textContent()).toMatch(/^Copié !/);
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
    "# Point d'équipe 12/03\n*12/03/2026*\n\n**Léa**\nBonjour à tous, on commence par le budget.\n\n**Hugo**\nD'accord, je présente les chiffres.",
  );
  await expect.poll(() => transcript.getByRole("menuitem").first().textContent(), { timeout: 5000 }).toMatch(/^Copier \(Markdown\)/);
  expect(desktop.callsOf("plugin:dialog|save")).toEqual([]);
});
