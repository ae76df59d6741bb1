// The documents themselves, read back by the tools a user's system has:
// pdftotext and pdfinfo (poppler-utils) for the PDFs, unzip for the Word
// files.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, describe, expect, it } from "vitest";

import { exportLayoutOf } from "../../data/exports/documentLayout";
import { buildLayoutSummaryDocx, buildPlainSummaryDocx } from "../../data/exports/summaryDocx";
import { buildLayoutSummaryPdf, buildPlainSummaryPdf } from "../../data/exports/summaryPdf";
import { buildTranscriptDocx, buildTranscriptPdf } from "../../data/exports/transcriptDocuments";

const folder = mkdtempSync(join(tmpdir(), "vantrel-exports-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

const fixture = (name: string) => readFileSync(join(import.meta.dirname, "fixtures", name), "utf8");
const withTable = fixture("summary-with-table.md");
const withoutTitle = fixture("summary-without-title.md");

function written(name: string, bytes: Uint8Array): string {
  const path = join(folder, name);
  writeFileSync(path, bytes);
  return path;
}
const pdfText = (bytes: Uint8Array) => execFileSync("pdftotext", ["-raw", written("out.pdf", bytes), "-"], { encoding: "utf8" });
const pdfPages = (bytes: Uint8Array) => Number(/^Pages:\s+(\d+)/m.exec(execFileSync("pdfinfo", [written("info.pdf", bytes)], { encoding: "utf8" }))?.[1]);
const docxXml = (bytes: Uint8Array) => execFileSync("unzip", ["-p", written("out.docx", bytes), "word/document.xml"], { encoding: "utf8", maxBuffer: 1 << 26 });
// The table rows of a document.xml, each as its XML.
const rowsOf = (xml: string) => [...xml.matchAll(/<w:tr[ >][\s\S]*?<\/w:tr>/g)].map((m) => m[0]);

// A template's stored layout: its four groups, each holding only what was set.
const layout = exportLayoutOf({ header: { companyName: "Atelier Nord", showCompanyName: true }, footer: {}, page: {}, style: {} });

describe("summary PDFs", () => {
  it("the plain style: title, the table's header row and the page numbers; the lines before the first # heading kept", () => {
    const bytes = buildPlainSummaryPdf({ summaryText: withTable, meetingName: "Budget", logo: null });
    const text = pdfText(bytes);
    expect(text).toContain("Compte rendu de la réunion budgétaire");
    expect(text).toMatch(/Sujet\s+Responsable\s+Échéance/);
    expect(text).toContain("Léa Martin");
    expect(pdfPages(bytes)).toBe(2);
    expect(text).toContain("1 / 2");
    expect(text).toContain("2 / 2");
    expect(text).toContain("Voici le compte rendu demandé");
    expect(text.indexOf("Voici le compte rendu demandé")).toBeLessThan(text.indexOf("Compte rendu de la réunion budgétaire"));
    expect(text).not.toContain("**");
  });

  it("the plain style renders a summary without any # heading", () => {
    const text = pdfText(buildPlainSummaryPdf({ summaryText: withoutTitle, meetingName: "Point", logo: null }));
    expect(text).toContain("Points clés");
    expect(text).toContain("La démonstration aura lieu jeudi");
    expect(text).toContain("1 / 1");
  });

  it("a template layout: company name on each page, its page numbers, the table", () => {
    const bytes = buildLayoutSummaryPdf({ summaryText: withTable, meetingName: "Budget", layout, logo: null });
    const pages = pdfPages(bytes);
    expect(pages).toBeGreaterThanOrEqual(2);
    const text = pdfText(bytes);
    expect(text.split("Atelier Nord").length - 1).toBe(pages);
    expect(text).toContain(`Page 1/${pages}`);
    expect(text).toMatch(/Sujet\s+Responsable\s+Échéance/);
    const info = execFileSync("pdfinfo", [written("props.pdf", bytes)], { encoding: "utf8" });
    expect(info).toMatch(/^Title:\s+Compte rendu - Budget$/m);
    expect(info).toMatch(/^Creator:\s+Vantrel Assistant$/m);
  });
});

describe("summary Word documents", () => {
  it.each([
    ["plain", () => buildPlainSummaryDocx({ summaryText: withTable, logo: null })],
    ["template layout", () => buildLayoutSummaryDocx({ summaryText: withTable, layout, logo: null })],
  ])("%s: the header row is shaded in the table colour, in white bold", async (_style, build) => {
    const rows = rowsOf(docxXml(await build()));
    expect(rows).toHaveLength(4);
    const header = rows[0] ?? "";
    expect(header).toMatch(/<w:shd [^>]*w:fill="1976D2"/);
    expect(header).toContain("Sujet");
    expect(header).toMatch(/<w:color w:val="FFFFFF"\/>/);
    // The padded third row still has three cells.
    expect(rows[3]?.match(/<w:tc>/g)).toHaveLength(3);
    expect(rows[1]).toMatch(/w:fill="F8F8F8"/);
  });

  // A template's layout_config as stored (older flat form, a grouped record
  // holding a few values, nothing) is what the document follows.
  it.each([
    ["the older flat form", { title_color: "#112233", table_header_color: "#aa0000", margins: { left: "30" } }, "112233", "AA0000", 1701],
    ["a grouped record with a few values", { header: {}, footer: {}, page: { margins: { left: 15 } }, style: { primaryColor: "#445566", table_header_color: "#00aa00" } }, "445566", "00AA00", 851],
    ["nothing", undefined, "1E3A5F", "1976D2", 1134],
  ])("a stored layout in %s: title colour, table colour and left margin", async (_form, stored, title, tableHeader, left) => {
    const xml = docxXml(await buildLayoutSummaryDocx({ summaryText: withTable, layout: exportLayoutOf(stored), logo: null }));
    const heading = /<w:pStyle w:val="Heading1"\/>[\s\S]*?<\/w:p>/.exec(xml)?.[0] ?? "";
    expect(heading).toContain(`<w:color w:val="${title}"/>`);
    expect(rowsOf(xml)[0]).toMatch(new RegExp(`<w:shd [^>]*w:fill="${tableHeader}"`));
    expect(xml).toMatch(new RegExp(`<w:pgMar [^>]*w:left="${left}"`));
  });

  it("the plain style keeps a summary without any # heading", async () => {
    const xml = docxXml(await buildPlainSummaryDocx({ summaryText: withoutTitle, logo: null }));
    expect(xml).toContain("Points clés");
    expect(xml).toContain("Prochaine réunion le 19/03.");
  });
});

describe("transcript documents", () => {
  const entries = [
    { speaker: "Léa", text: "Bonjour à tous, commençons par le budget.", timestamp: "00:01" },
    { speaker: "Hugo", text: "D'accord." },
  ];

  it("PDF: title, meeting name, date and each speaker", () => {
    const text = pdfText(buildTranscriptPdf(entries, "Point d'équipe", "12/03/2026"));
    for (const part of ["Transcription", "Point d'équipe", "Date: 12/03/2026", "Léa (00:01):", "Hugo:", "D'accord."]) {
      expect(text).toContain(part);
    }
  });

  it("Word: the title and the page footer", async () => {
    const path = written("transcript.docx", await buildTranscriptDocx(entries, "Point d'équipe", "12/03/2026"));
    const xml = execFileSync("unzip", ["-p", path, "word/document.xml"], { encoding: "utf8" });
    expect(xml).toContain("Transcription - Point d&apos;équipe");
    const footer = execFileSync("unzip", ["-p", path, "word/footer*.xml"], { encoding: "utf8" });
    expect(footer).toMatch(/PAGE[\s\S]*NUMPAGES/);
  });
});
