import { expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { pageSuite } from "./suite";

const pages = pageSuite();

const TRANSCRIPT = "Léa: Bonjour à tous, on commence par le budget.\nHugo: D'accord, je présente les chiffres.";

async function openExports(desktop: MockDesktop) {
  const scripts: string[] = [];
  const opened = await pages.open("/exports", { desktop });
  opened.page.on("request", (request) => {
    if (request.resourceType() === "script") scripts.push(request.url());
  });
  const transcript = opened.page.getByRole("region", { name: "Transcription" });
  await transcript.getByRole("textbox").fill(TRANSCRIPT);
  return { page: opened.page, transcript, scripts };
}

it("a transcript PDF export asks the save dialog for its name and filter, then writes PDF bytes there", async () => {
  const desktop = new MockDesktop();
  desktop.answer("plugin:dialog|save", ({ options }) => `/home/lea/Documents/${(options as { defaultPath: string }).defaultPath}`);
  desktop.answer("plugin:fs|write_file", () => null);
  const { page, transcript, scripts } = await openExports(desktop);
  pages.audit();
  // The PDF writer is fetched when the export is asked for, not before.
  expect(scripts.filter((url) => /jspdf/i.test(url))).toEqual([]);
  await transcript.getByRole("button", { name: "Exporter en PDF" }).click();
  await page.getByText("La transcription a été exportée au format PDF").waitFor();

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
  const button = transcript.getByRole("button", { name: "Exporter en PDF" });
  await button.click();
  await expect.poll(() => desktop.callsOf("plugin:dialog|save").length).toBe(1);
  await expect.poll(() => button.isEnabled()).toBe(true);
  expect(desktop.callsOf("plugin:fs|write_file")).toEqual([]);
  expect(await page.locator(".toast").count()).toBe(0);
  expect(desktop.callsOf("log_write").filter((call) => call.args.level === "ERROR")).toEqual([]);
});

it("an empty fenced summary is reported empty without a dialog", async () => {
  const desktop = new MockDesktop();
  desktop.answer("plugin:dialog|save", () => null);
  const { page } = await openExports(desktop);
  const summary = page.getByRole("region", { name: "Compte rendu" });
  await summary.getByRole("textbox").fill("```\n```");
  await summary.getByRole("button", { name: "Exporter en PDF" }).click();
  await page.getByText("Le compte rendu est vide").waitFor();
  expect(desktop.callsOf("plugin:dialog|save")).toEqual([]);
});
