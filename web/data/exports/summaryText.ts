// Reading a summary's Markdown for the documents: the surrounding code
// fence, the clean-up each document style makes, and the blocks and inline
// emphasis both writers draw.

const ZERO_WIDTH = /[\u200B-\u200D\u2060\uFEFF]/g;
const NO_BREAK_SPACE = /[\u00A0\u202F]/g;
// The characters a model writes as a bullet or a dash.
const MARKS = "-*•●○◦‣⁃·▪▫►▸‐–—";
const ONLY_MARKS = new RegExp(`^[\\s${MARKS}]*$`);
const LONE_MARK = new RegExp(`^[${MARKS}]$`);

// A text wrapped in one code fence (an opening line of three backticks
// with an optional language name, a closing line of three backticks)
// loses it; any other text is kept as it is.
export function stripCodeFence(text: string): string {
  const fenced = /^\s*```[\w+-]*[ \t]*\r?\n([\s\S]*?)\r?\n?```[ \t]*\s*$/.exec(text);
  return fenced ? (fenced[1] ?? "") : text;
}

export function isBlankSummary(text: string | null | undefined): boolean {
  if (!text || text.trim() === "") return true;
  return stripCodeFence(text).trim() === "";
}

// The template layouts' clean-up: the lines to lay out. A fence around
// the whole text goes too (its backticks would otherwise be printed).
export function prepareLayoutLines(text: string): string[] {
  const cleaned = stripCodeFence(text)
    .replace(/\r\n?/g, "\n")
    .replace(/\\([.,:;!?()[\]{}])/g, "$1")
    .split("\n")
    .map((line) => (ONLY_MARKS.test(line) ? "" : line))
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .replace(/\n+$/, "");
  return cleaned.split("\n").filter((line) => !ONLY_MARKS.test(line.replace(NO_BREAK_SPACE, "").replace(ZERO_WIDTH, "")));
}

// The plain style's clean-up, down to the text it renders. The whole
// summary is kept, what comes before its first heading too, and so are
// its bold marks (the renderers draw them bold).
export function preparePlainText(text: string): string {
  return stripCodeFence(text)
    .replace(/\r\n?/g, "\n")
    .replace(ZERO_WIDTH, "")
    .split("\n")
    .map((line) =>
      line
        .replace(/^(\s*)[›‹»«❯❮]\s*/, "$1> ")
        .replace(/^\s*[—–]+\s*$/, "---")
        .replace(/\\([*_`~#>])/g, "$1")
        .replace(/\*{4,}(.+?)\*{4,}/g, "**$1**"),
    )
    .map((line) => (/^\s*([-*•●○◦‣⁃·▪▫►▸]|\d+\.)\s*$/.test(line) || line.trim() === "" ? "" : line))
    .join("\n")
    .replace(/\n{3,}/g, "\n\n");
}

export type Block =
  | { kind: "table"; rows: string[][] }
  | { kind: "numbered"; number: string; text: string; depth: number }
  | { kind: "bullet"; text: string; depth: number }
  | { kind: "rule" }
  | { kind: "quote"; lines: string[] }
  | { kind: "heading"; level: 1 | 2 | 3 | 4 | 5 | 6; text: string }
  | { kind: "paragraph"; text: string };

const isSeparatorLine = (line: string) => /^[|\-:\s]+$/.test(line) && line.includes("|") && line.includes("-");
const isTableLine = (line: string) => line.includes("|") && ((line.startsWith("|") && line.endsWith("|")) || line.split("|").length - 1 >= 2);

function cleanCell(cell: string): string {
  return cell
    .replace(/<[^>]*>/g, "")
    .replace(/\*\*\*(.+?)\*\*\*/g, "$1")
    .replace(/\*\*(.+?)\*\*/g, "$1")
    .replace(/\*(.+?)\*/g, "$1")
    .replace(/(^|\W)_(.+?)_(?=\W|$)/g, "$1$2")
    .replace(ZERO_WIDTH, "")
    .replace(NO_BREAK_SPACE, " ")
    .trim();
}

function tableRows(lines: string[]): string[][] {
  const rows = lines
    .filter((line) => !isSeparatorLine(line))
    .map((line) => line.replace(/^\|/, "").replace(/\|$/, "").split("|").map(cleanCell))
    .filter((cells) => cells.some((cell) => cell !== ""));
  const width = Math.max(0, ...rows.map((cells) => cells.length));
  return rows.map((cells) => [...cells, ...Array<string>(width - cells.length).fill("")]);
}

const HEADINGS: [string, 1 | 2 | 3 | 4 | 5 | 6][] = [
  ["###### ", 6],
  ["##### ", 5],
  ["#### ", 4],
  ["### ", 3],
  ["## ", 2],
  ["# ", 1],
];

// One level of list nesting per two leading spaces.
const depthOf = (raw: string) => Math.floor((/^ */.exec(raw)?.[0].length ?? 0) / 2);

export function parseBlocks(lines: readonly string[]): Block[] {
  const blocks: Block[] = [];
  let at = 0;
  while (at < lines.length) {
    const raw = (lines[at] ?? "").replace(/\t/g, "  ");
    const line = raw.trim();
    if (line === "") {
      at++;
      continue;
    }
    if (isTableLine(line)) {
      const start = at;
      while (at < lines.length && (isTableLine((lines[at] ?? "").trim()) || isSeparatorLine((lines[at] ?? "").trim()))) at++;
      const rows = tableRows(lines.slice(start, at).map((l) => l.trim()));
      if (rows.length > 0) blocks.push({ kind: "table", rows });
      continue;
    }
    at++;
    const numbered = /^(\d+)\.\s+(.*)$/.exec(line);
    if (numbered) {
      blocks.push({ kind: "numbered", number: numbered[1] ?? "", text: numbered[2] ?? "", depth: depthOf(raw) });
      continue;
    }
    if (/^(-{3,}|\*{3,}|_{3,})$/.test(line)) {
      blocks.push({ kind: "rule" });
      continue;
    }
    if (line.startsWith(">")) {
      const quoted = [line.replace(/^>\s?/, "")];
      while (at < lines.length) {
        const next = (lines[at] ?? "").trim();
        if (next.startsWith(">")) quoted.push(next.replace(/^>\s?/, ""));
        else if (next === "" && (lines[at + 1] ?? "").trim().startsWith(">")) quoted.push("");
        else break;
        at++;
      }
      blocks.push({ kind: "quote", lines: quoted });
      continue;
    }
    const heading = HEADINGS.find(([mark]) => line.startsWith(mark));
    if (heading) {
      blocks.push({ kind: "heading", level: heading[1], text: line.slice(heading[0].length).trim() });
      continue;
    }
    const bullet = /^[-*•]\s+(.*)$/.exec(line);
    if (bullet && (bullet[1] ?? "").trim() !== "") {
      blocks.push({ kind: "bullet", text: (bullet[1] ?? "").trim(), depth: depthOf(raw) });
      continue;
    }
    if (bullet || LONE_MARK.test(line)) continue;
    blocks.push({ kind: "paragraph", text: line });
  }
  return blocks;
}

export interface Segment {
  text: string;
  bold: boolean;
  italic: boolean;
}

// "***x***" bold italic, "**x**" bold, "*x*" and "_x_" italic.
export function parseInline(text: string): Segment[] {
  const segments: Segment[] = [];
  const pattern = /\*\*\*(.+?)\*\*\*|\*\*(.+?)\*\*|\*(?!\s)(.+?)\*|(?<![\p{L}\p{N}])_(?!\s)(.+?)_(?![\p{L}\p{N}])/gu;
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    if (match.index > last) segments.push({ text: text.slice(last, match.index), bold: false, italic: false });
    if (match[1] !== undefined) segments.push({ text: match[1], bold: true, italic: true });
    else if (match[2] !== undefined) segments.push({ text: match[2], bold: true, italic: false });
    else segments.push({ text: match[3] ?? match[4] ?? "", bold: false, italic: true });
    last = match.index + match[0].length;
  }
  if (last < text.length) segments.push({ text: text.slice(last), bold: false, italic: false });
  return segments;
}
