// The meeting detail's summary exports in Chromium against the stand-in,
// read back as the user would: the text pdftotext finds in the saved PDF,
// the XML parts of the saved .docx. A meeting with a template is exported
// in that template's layout (its company name, footer and file name).

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { PAGE_TOKEN, signInStandIn } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const standIn = () => pages.world().standIn;
const scratch = mkdtempSync(join(tmpdir(), "summary-exports-"));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

const LAYOUT = {
  header: { showCompanyName: true, companyName: "Atelier Lumière", headerText: "Comité de direction", showHeaderSeparator: true, headerSeparatorStyle: "line" },
  footer: { footerText: "Document interne — diffusion restreinte", showPageNumbers: true, pageNumberPosition: "bottom-center" },
  page: { format: "A4", orientation: "portrait" },
  style: { primaryColor: "#7c3aed", secondaryColor: "#0f766e", textColor: "#222222", fontFamily: "Georgia", fontSize: 11 },
};

const TEMPLATES = [
  { id: "tpl-plain", name: "Standard", content: "", is_system: true, is_default: true, created_at: "2026-01-01T00:00:00Z" },
  { id: "tpl-atelier", name: "Atelier", content: "", is_system: false, is_default: false, created_at: "2026-01-02T00:00:00Z", layout_config: LAYOUT },
];

const SUMMARY = "Réunion tenue en visioconférence.\n\n# Décisions\n\nLe **budget 2026** est validé.\n\n## Actions\n\n- Hugo envoie les chiffres.";

beforeEach(async () => {
  await standIn().reset();
  await signInStandIn(pages.world());
  await standIn().post("/__profile/state", {
    accounts: { [PAGE_TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
});

async function exportSummary(templates: object[], templateId: string | null, item: "Exporter en PDF" | "Exporter en Word") {
  await standIn().post("/__library/state", { templates, default_template_id: templates.length > 0 ? "tpl-plain" : null });
  await standIn().post("/__page/meetings", {
    meetings: [
      {
        id: "m-1",
        title: "Point d'équipe 12/03",
        user_id: "1",
        created_at: "2026-03-12T09:00:00Z",
        transcript_status: "completed",
        transcript_text: "Léa: Bonjour.",
        summary_status: "completed",
        summary_text: SUMMARY,
        ...(templateId ? { template_id: templateId } : {}),
      },
    ],
  });
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: PAGE_TOKEN });
  desktop.answer("plugin:dialog|save", ({ options }) => `/home/lea/Documents/${(options as { defaultPath: string }).defaultPath}`);
  desktop.answer("plugin:fs|write_file", () => null);
  const opened = await pages.open("/meetings/m-1?tab=summary", { desktop });
  opened.page.setDefaultTimeout(15_000);
  const dialog = opened.page.getByRole("dialog", { name: "Point d'équipe 12/03" });
  await dialog.getByRole("heading", { name: "Décisions" }).waitFor();
  const menu = dialog.getByRole("button", { name: "Exporter", exact: true });
  const entry = opened.page.getByRole("menuitem", { name: item });
  // A click while the detail settles may open nothing: again while closed.
  await expect
    .poll(async () => {
      if ((await entry.count()) === 0 && (await menu.getAttribute("aria-expanded").catch(() => null)) !== "true") await menu.click().catch(() => undefined);
      return entry.count();
    })
    .toBe(1);
  await entry.click();
  await expect.poll(() => desktop.callsOf("plugin:fs|write_file").length, { timeout: 30_000 }).toBe(1);
  const name = (desktop.callsOf("plugin:dialog|save")[0]?.args as { options: { defaultPath: string } }).options.defaultPath;
  const { data } = desktop.callsOf("plugin:fs|write_file")[0]?.args as { data: string };
  const file = join(scratch, name);
  writeFileSync(file, Buffer.from(data, "base64"));
  return { name, file };
}

const pdfText = (file: string) => execFileSync("pdftotext", ["-enc", "UTF-8", file, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
const docxPart = (file: string, part: string) => execFileSync("unzip", ["-p", file, part], { encoding: "utf8" });
const docxParts = (file: string, pattern: RegExp) =>
  execFileSync("unzip", ["-Z1", file], { encoding: "utf8" })
    .split("\n")
    .filter((part) => pattern.test(part))
    .map((part) => docxPart(file, part))
    .join("\n");
// The words of a Word part, its runs joined.
const wordsOf = (xml: string) =>
  [...xml.matchAll(/<w:t(?:\s[^>]*)?>([^<]*)<\/w:t>/g)]
    .map((m) => m[1])
    .join("")
    .replace(/&amp;/g, "&")
    .replace(/&apos;/g, "'");

it("a meeting's template layout shapes its PDF: the company name, the header and footer texts, the summary from its first line", async () => {
  const { name, file } = await exportSummary(TEMPLATES, "tpl-atelier", "Exporter en PDF");
  expect(name).toMatch(/^Compte_rendu_Point_d_équipe_12_03_\d{4}-\d\d-\d\d\.pdf$/);
  const text = pdfText(file);
  for (const expected of [
    "Atelier Lumière",
    "Comité de direction",
    "Document interne — diffusion restreinte",
    "Réunion tenue en visioconférence.",
    "Décisions",
    "Le budget 2026 est validé.",
    "Hugo envoie les chiffres.",
  ]) {
    expect(text).toContain(expected);
  }
  expect(text).not.toContain("**");
}, 60_000);

it("a meeting's template layout shapes its Word document: the company name in the header, the footer, the summary in the body", async () => {
  const { name, file } = await exportSummary(TEMPLATES, "tpl-atelier", "Exporter en Word");
  expect(name).toMatch(/^Compte_rendu_Point_d_équipe_12_03_\d{4}-\d\d-\d\d\.docx$/);
  const body = wordsOf(docxPart(file, "word/document.xml"));
  expect(body).toContain("Réunion tenue en visioconférence.");
  expect(body).toContain("Le budget 2026 est validé.");
  expect(body).toContain("Hugo envoie les chiffres.");
  expect(body).not.toContain("**");
  expect(wordsOf(docxParts(file, /^word\/header\d*\.xml$/))).toContain("Atelier Lumière");
  expect(wordsOf(docxParts(file, /^word\/footer\d*\.xml$/))).toContain("Document interne — diffusion restreinte");
  expect(docxPart(file, "word/styles.xml") + docxPart(file, "word/document.xml")).toMatch(/Georgia/);
}, 60_000);

it("with no template at all the summary is exported in the plain style, the lines before its first heading and its bold kept", async () => {
  const pdf = await exportSummary([], null, "Exporter en PDF");
  expect(pdf.name).toMatch(/^Point_déquipe_1203_\d{4}-\d\d-\d\d\.pdf$/);
  const text = pdfText(pdf.file);
  for (const expected of ["Réunion tenue en visioconférence.", "Décisions", "Le budget 2026 est validé.", "Hugo envoie les chiffres."]) expect(text).toContain(expected);
  expect(text).not.toContain("**");

  const word = await exportSummary([], null, "Exporter en Word");
  const document = docxPart(word.file, "word/document.xml");
  expect(wordsOf(document)).toContain("Réunion tenue en visioconférence.");
  expect(wordsOf(document)).not.toContain("**");
  // "budget 2026" is its own run, drawn bold.
  expect(document).toMatch(/<w:r>(?:(?!<\/w:r>).)*<w:b\/>(?:(?!<\/w:r>).)*<w:t(?:\s[^>]*)?>budget 2026<\/w:t>/s);
}, 90_000);

it("a meeting without a template of its own is exported in the default template's layout", async () => {
  const { name, file } = await exportSummary(
    [
      { ...TEMPLATES[0], is_default: false },
      { ...TEMPLATES[1], is_default: true },
    ],
    null,
    "Exporter en PDF",
  );
  expect(name).toMatch(/^Compte_rendu_/);
  expect(pdfText(file)).toContain("Atelier Lumière");
}, 60_000);

it('in a short window the summary\'s "Exporter" menu shows whole over the detail: a click lands on each entry from its top to its bottom', async () => {
  await standIn().post("/__library/state", { templates: TEMPLATES, default_template_id: "tpl-plain" });
  await standIn().post("/__page/meetings", {
    meetings: [
      {
        id: "m-1",
        title: "Point court",
        user_id: "1",
        created_at: "2026-03-12T09:00:00Z",
        transcript_status: "completed",
        transcript_text: "Léa: Bonjour.",
        summary_status: "completed",
        summary_text: SUMMARY,
      },
    ],
  });
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: PAGE_TOKEN });
  const opened = await pages.open("/meetings/m-1?tab=summary", { desktop, width: 900, height: 300 });
  opened.page.setDefaultTimeout(15_000);
  const dialog = opened.page.getByRole("dialog", { name: "Point court" });
  await dialog.getByRole("heading", { name: "Décisions" }).waitFor();
  const menu = dialog.getByRole("button", { name: "Exporter", exact: true });
  const entries = opened.page.getByRole("menuitem");
  // A click while the detail settles may open nothing: again while closed.
  await expect
    .poll(async () => {
      if ((await entries.count()) === 0 && (await menu.getAttribute("aria-expanded").catch(() => null)) !== "true") await menu.click().catch(() => undefined);
      return entries.count();
    })
    .toBe(2);
  const reached = await entries.evaluateAll((items) =>
    items.map((item) => {
      const box = item.getBoundingClientRect();
      const lands = (y: number) => {
        const hit = document.elementFromPoint(box.left + box.width / 2, y);
        return hit !== null && item.contains(hit);
      };
      return [item.textContent, lands(box.top + 2) && lands(box.bottom - 2)];
    }),
  );
  expect(reached).toEqual([
    ["Exporter en PDF", true],
    ["Exporter en Word", true],
  ]);
});
