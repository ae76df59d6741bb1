// The files of the statistics tab's exports: the user base as CSV, as an
// Excel workbook and as a landscape PDF, and the onboarding recipients as
// CSV and workbook. Loaded with the export, never with the page.
//
// Workbook cells are always written as text or numbers, never as formulas:
// a name typed as "=1+1" stays the text "=1+1".

import ExcelJS from "exceljs";
import { jsPDF } from "jspdf";

import { csvDocument, type CsvCell } from "../../ui/csv";
import { pdfCell, PDF_COLUMNS, RECIPIENT_COLUMNS, recipientRow, USER_EXPORT_COLUMNS, userExportRow, type ExportedUser, type OnboardingRecipient } from "../operations/statistics";
import { userDocumentTexts as texts } from "./texts";

export const SHEET_NAME = "Utilisateurs";

export function usersCsv(users: readonly ExportedUser[]): string {
  return csvDocument(USER_EXPORT_COLUMNS, users.map(userExportRow), "quoted");
}

export function recipientsCsv(users: readonly OnboardingRecipient[]): string {
  return csvDocument(RECIPIENT_COLUMNS, users.map(recipientRow), "quoted");
}

// A cell's value as the workbook stores it: numbers stay numbers, anything
// else is a plain string (a string value is never read as a formula).
const sheetValue = (cell: CsvCell): string | number => (typeof cell === "number" ? cell : cell === null || cell === undefined ? "" : String(cell));

async function workbook(header: readonly string[], rows: readonly CsvCell[][]): Promise<Uint8Array> {
  const book = new ExcelJS.Workbook();
  const sheet = book.addWorksheet(SHEET_NAME);
  sheet.addRow([...header]);
  sheet.getRow(1).font = { bold: true };
  for (const row of rows) sheet.addRow(row.map(sheetValue));
  const buffer = await book.xlsx.writeBuffer();
  return new Uint8Array(buffer);
}

export function usersWorkbook(users: readonly ExportedUser[]): Promise<Uint8Array> {
  return workbook(USER_EXPORT_COLUMNS, users.map(userExportRow));
}

export function recipientsWorkbook(users: readonly OnboardingRecipient[]): Promise<Uint8Array> {
  return workbook(RECIPIENT_COLUMNS, users.map(recipientRow));
}

const PDF_LEFT = 14;
const PDF_HEADER_Y = 28;
const PDF_LAST_ROW_Y = 195;

export function usersPdf(users: readonly ExportedUser[], now: Date = new Date()): Uint8Array {
  const doc = new jsPDF({ orientation: "landscape", unit: "mm", format: "a4" });
  doc.setFont("helvetica", "normal");
  doc.setFontSize(14);
  doc.text(texts.pdfTitle(users.length), PDF_LEFT, 14);
  doc.setFontSize(8);
  doc.text(texts.pdfSubtitle(new Intl.DateTimeFormat("fr-FR", { dateStyle: "short", timeStyle: "short" }).format(now)), PDF_LEFT, 20);

  const tableWidth = PDF_COLUMNS.reduce((sum, column) => sum + column.width, 0);
  doc.setFillColor(241, 245, 249);
  doc.rect(PDF_LEFT, PDF_HEADER_Y - 3.5, tableWidth, 5, "F");
  doc.setFont("helvetica", "bold");
  let x = PDF_LEFT;
  for (const column of PDF_COLUMNS) {
    doc.text(column.title, x + 1, PDF_HEADER_Y);
    x += column.width;
  }

  doc.setFont("helvetica", "normal");
  let y = PDF_HEADER_Y + 6;
  for (const user of users) {
    if (y > PDF_LAST_ROW_Y) {
      doc.addPage();
      y = PDF_HEADER_Y;
    }
    x = PDF_LEFT;
    for (const column of PDF_COLUMNS) {
      doc.text(pdfCell(column.cell(user), column.width), x + 1, y);
      x += column.width;
    }
    y += 5;
  }
  return new Uint8Array(doc.output("arraybuffer"));
}
