// The meeting exports the features call: a transcript as PDF, Word or
// Markdown, a summary as PDF or Word (in its template's layout, or the plain
// style without one), each saved where the user chooses. The document
// writers and their libraries are fetched only when an export is asked
// for.
//
// Each export answers what the caller shows: a success message, nothing
// (the user cancelled the save), or an error message (already logged).

import { isSaveCancelled, saveFile, SaveFailure, type FileKind } from "../../shell/fileSave";
import { pageLogger } from "../../shell/pageLogger";
import { layoutSummaryFileName, plainSummaryFileName, transcriptFileName } from "./fileNames";
import type { TemplateLayout } from "./documentLayout";
import { loadExportLogo } from "./logo";
import { isBlankSummary } from "./summaryText";
import { texts } from "./texts";
import type { ExportEntry } from "./transcriptMarkdown";

export type { ExportEntry } from "./transcriptMarkdown";
export { transcriptCopyMarkdown } from "./transcriptMarkdown";
export type { TemplateLayout } from "./documentLayout";
export { exportLayoutOf, hexToRgb } from "./documentLayout";
export { layoutSummaryFileName, plainSummaryFileName, transcriptFileName } from "./fileNames";
export { isBlankSummary, parseBlocks, parseInline, stripCodeFence } from "./summaryText";
export { texts as exportTexts } from "./texts";

export type ExportOutcome = { kind: "saved"; message: string } | { kind: "cancelled" } | { kind: "failed"; message: string };

const loadTranscriptDocuments = () => import("./transcriptDocuments");
const loadSummaryPdf = () => import("./summaryPdf");
const loadSummaryDocx = () => import("./summaryDocx");

async function settle(run: () => Promise<void>, saved: string, failed: (error: unknown) => string): Promise<ExportOutcome> {
  try {
    await run();
    return { kind: "saved", message: saved };
  } catch (error) {
    if (isSaveCancelled(error)) return { kind: "cancelled" };
    if (!(error instanceof SaveFailure)) pageLogger.error("[Export] Échec de l'export:", error);
    return { kind: "failed", message: failed(error) };
  }
}

export interface TranscriptExport {
  entries: readonly ExportEntry[];
  meetingName: string;
  // The meeting's date as the page shows it (French short date).
  meetingDate: string;
}

type TranscriptFormat = "PDF" | "Word" | "Markdown";
const TRANSCRIPT_KINDS: Record<TranscriptFormat, [FileKind, string]> = {
  PDF: ["pdf", "pdf"],
  Word: ["docx", "docx"],
  Markdown: ["markdown", "md"],
};

// The Markdown file names its encoding, so a browser's download keeps the
// accents.
const MARKDOWN_FILE_TYPE = "text/markdown;charset=utf-8";

async function transcriptBytes(format: TranscriptFormat, { entries, meetingName, meetingDate }: TranscriptExport) {
  const documents = await loadTranscriptDocuments();
  if (format === "PDF") return documents.buildTranscriptPdf(entries, meetingName, meetingDate);
  if (format === "Word") return documents.buildTranscriptDocx(entries, meetingName, meetingDate);
  return new Blob([documents.buildTranscriptMarkdown(entries, meetingName, meetingDate)], { type: MARKDOWN_FILE_TYPE });
}

export function exportTranscript(format: TranscriptFormat, input: TranscriptExport): Promise<ExportOutcome> {
  if (input.entries.length === 0) return Promise.resolve({ kind: "failed", message: texts.transcriptUnavailable });
  const [kind, extension] = TRANSCRIPT_KINDS[format];
  return settle(
    async () => saveFile(await transcriptBytes(format, input), transcriptFileName(input.meetingName, extension), kind),
    texts.transcriptExported(format),
    (error) => texts.exportFailedWith(error instanceof Error && error.message ? error.message : texts.unknownError),
  );
}

export const exportTranscriptPdf = (input: TranscriptExport) => exportTranscript("PDF", input);
export const exportTranscriptDocx = (input: TranscriptExport) => exportTranscript("Word", input);
export const exportTranscriptMarkdown = (input: TranscriptExport) => exportTranscript("Markdown", input);

export interface SummaryExport {
  summaryText: string;
  meetingName: string;
  meetingDate?: string;
  // The template's logo (relative addresses are the backend's); in the
  // plain style, a logo of the page's own origin.
  logoUrl?: string;
  // The layout of the meeting's template (exportLayoutOf its layout_config);
  // none gives the plain style.
  layout?: TemplateLayout | null;
}

function pageOrigin(): string {
  return typeof location !== "undefined" ? location.origin : "";
}

// The template's logo, or in the plain style one of the page's own origin.
const summaryLogo = ({ logoUrl, layout }: SummaryExport) => (layout ? loadExportLogo(logoUrl || layout.header.logoUrl) : loadExportLogo(logoUrl, pageOrigin()));

async function summaryPdfBytes(input: SummaryExport): Promise<[Uint8Array, string]> {
  const { summaryText, meetingName, layout } = input;
  const writer = await loadSummaryPdf();
  const logo = await summaryLogo(input);
  if (layout) return [writer.buildLayoutSummaryPdf({ summaryText, meetingName, layout, logo }), layoutSummaryFileName(meetingName, "pdf")];
  return [writer.buildPlainSummaryPdf({ summaryText, meetingName, logo }), plainSummaryFileName(meetingName, "pdf")];
}

async function summaryDocxBytes(input: SummaryExport): Promise<[Uint8Array, string]> {
  const { summaryText, meetingName, layout } = input;
  const writer = await loadSummaryDocx();
  const logo = await summaryLogo(input);
  if (layout) return [await writer.buildLayoutSummaryDocx({ summaryText, layout, logo }), layoutSummaryFileName(meetingName, "docx")];
  return [await writer.buildPlainSummaryDocx({ summaryText, logo }), plainSummaryFileName(meetingName, "docx")];
}

function exportSummary(input: SummaryExport, kind: "pdf" | "docx", bytesOf: (input: SummaryExport) => Promise<[Uint8Array, string]>, saved: string): Promise<ExportOutcome> {
  if (isBlankSummary(input.summaryText)) return Promise.resolve({ kind: "failed", message: texts.summaryEmpty });
  return settle(
    async () => {
      const [bytes, name] = await bytesOf(input);
      await saveFile(bytes, name, kind);
    },
    saved,
    () => texts.exportFailed,
  );
}

export const exportSummaryPdf = (input: SummaryExport) => exportSummary(input, "pdf", summaryPdfBytes, texts.pdfExported);
export const exportSummaryDocx = (input: SummaryExport) => exportSummary(input, "docx", summaryDocxBytes, texts.wordExported);
