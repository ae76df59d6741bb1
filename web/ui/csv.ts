// The page's one CSV writer. Every file starts with a UTF-8 byte-order mark
// (spreadsheets then read the accents right) and joins its lines with line
// feeds, or with carriage return and line feed when asked. Two shapes of
// line:
//   "quoted": ";" between cells, every cell in double quotes;
//   "plain":  "," between cells, double quotes only around a value holding a
//             double quote, a comma or a line feed (or a carriage return, in
//             a file whose lines end with one).
// In both, inner double quotes are doubled.
//
// The cells carry text typed by users (names, titles, companies, e-mails).
// A spreadsheet runs a cell that starts with "=", "+", "-", "@", a tab or a
// carriage return as a formula, so such a text cell gets a leading "'".
// Numbers are written as they are.

export type CsvCell = string | number | boolean | null | undefined;
export type CsvShape = "quoted" | "plain";
export type CsvLineEnd = "\n" | "\r\n";

export const CSV_BOM = "\uFEFF";

const FORMULA_START = /^[=+\-@\t\r]/;

// The text of a cell that no spreadsheet will run.
export function inertText(value: CsvCell): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return FORMULA_START.test(value) ? `'${value}` : value;
}

const quote = (text: string): string => `"${text.replace(/"/g, '""')}"`;

function cellText(value: CsvCell, shape: CsvShape, lineEnd: CsvLineEnd): string {
  const text = inertText(value);
  if (shape === "quoted") return quote(text);
  const special = lineEnd === "\r\n" ? /[",\r\n]/ : /[",\n]/;
  return special.test(text) ? quote(text) : text;
}

export function csvLine(cells: readonly CsvCell[], shape: CsvShape, lineEnd: CsvLineEnd = "\n"): string {
  return cells.map((cell) => cellText(cell, shape, lineEnd)).join(shape === "quoted" ? ";" : ",");
}

// The whole file: the mark, the header line, then one line per row.
export function csvDocument(header: readonly string[], rows: readonly (readonly CsvCell[])[], shape: CsvShape, lineEnd: CsvLineEnd = "\n"): string {
  return CSV_BOM + [header, ...rows].map((cells) => csvLine(cells, shape, lineEnd)).join(lineEnd);
}
