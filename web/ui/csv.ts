// The page's one CSV writer. Every file starts with a UTF-8 byte-order mark
// (spreadsheets then read the accents right) and joins its lines with line
// feeds, or with carriage return and line feed when asked. Two shapes of
// line:
//   "quoted": ";" between cells, every cell in double quotes;
//   "plain":  "," between cells, double quotes only around a value holding a
//             double quote, a comma, a semicolon, a carriage return, a line
//             feed or a tab, whatever the line ending (a reader may take a
//             bare carriage return as the end of a line, and a spreadsheet
//             set to French splits on ";").
// In both, inner double quotes are doubled.
//
// The cells carry text typed by users (names, titles, companies, e-mails).
// A spreadsheet runs a cell that starts with "=", "+", "-", "@", a tab or a
// carriage return as a formula, so a text cell that starts so gets a
// leading "'". So does such a character wherever a reader splitting on the
// other separator, or taking a bare carriage return as a line's end, may
// start a cell inside the text: after a ",", ";", carriage return or line
// feed (and any double quotes after it), "Réunion;=1+1" is written
// "Réunion;'=1+1", and at the end of a text that ends with such a
// separator ("Réunion;" is written "Réunion;'"). Numbers are written as
// they are.

export type CsvCell = string | number | boolean | null | undefined;
export type CsvShape = "quoted" | "plain";
export type CsvLineEnd = "\n" | "\r\n";

export const CSV_BOM = "\uFEFF";

const FORMULA_START = /[=+\-@\t\r]/;
// What a reader may start a cell after: a separator of cells or of lines.
const CELL_SEPARATOR = /[,;\r\n]/;

// The text of a cell that no spreadsheet will run.
export function inertText(value: CsvCell): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  let text = "";
  // Whether a reader may start a cell here: at the start, or after a
  // separator and any double quotes.
  let cellStart = true;
  let afterSeparator = false;
  for (const c of value) {
    if (cellStart && FORMULA_START.test(c)) text += "'";
    text += c;
    if (CELL_SEPARATOR.test(c)) cellStart = afterSeparator = true;
    else if (c !== '"') cellStart = afterSeparator = false;
  }
  // A text that ends with a separator: a reader that starts a cell there
  // would start it with the line's end.
  return afterSeparator ? `${text}'` : text;
}

const quote = (text: string): string => `"${text.replace(/"/g, '""')}"`;

const PLAIN_SPECIAL = /[",;\r\n\t]/;

function cellText(value: CsvCell, shape: CsvShape): string {
  const text = inertText(value);
  if (shape === "quoted") return quote(text);
  return PLAIN_SPECIAL.test(text) ? quote(text) : text;
}

// One line, the same whatever the document's line ending.
export function csvLine(cells: readonly CsvCell[], shape: CsvShape): string {
  return cells.map((cell) => cellText(cell, shape)).join(shape === "quoted" ? ";" : ",");
}

// The whole file: the mark, the header line, then one line per row.
export function csvDocument(header: readonly string[], rows: readonly (readonly CsvCell[])[], shape: CsvShape, lineEnd: CsvLineEnd = "\n"): string {
  return CSV_BOM + [header, ...rows].map((cells) => csvLine(cells, shape)).join(lineEnd);
}
