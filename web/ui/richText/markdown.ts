// The editor's text is Markdown in and out: Markdown (GitHub flavour, no
// line break from a single newline) becomes sanitised HTML for the editor,
// and the editor's HTML becomes Markdown again, with pipe tables, "==" for
// highlight and HTML for underline and colour.

import { gfm } from "@joplin/turndown-plugin-gfm";
import { Marked, type TokenizerAndRendererExtension, type Tokens } from "marked";
import TurndownService from "turndown";

import { colourOfStyle, isAllowedTag, sanitizeHtml } from "../safeHtml";

// "==text==": the highlight the editor writes, read back as a mark.
const highlight: TokenizerAndRendererExtension = {
  name: "highlight",
  level: "inline",
  start: (src) => {
    const at = src.indexOf("==");
    return at < 0 ? undefined : at;
  },
  tokenizer(src) {
    const match = /^==(?=\S)([\s\S]*?\S)==(?!=)/.exec(src);
    if (!match) return undefined;
    const text = match[1] ?? "";
    return { type: "highlight", raw: match[0], text, tokens: this.lexer.inlineTokens(text) };
  },
  renderer(token) {
    return `<mark>${this.parser.parseInline((token as Tokens.Generic & { tokens: Tokens.Generic[] }).tokens)}</mark>`;
  },
};

// Raw HTML in the Markdown: the tags the editor writes itself (its elements
// bare, a span with a style, a link with an address) stay HTML for the
// sanitiser to check; any other tag is shown as the text it is. So no event
// attribute ever reaches an HTML parser, which a browser reports as a policy
// violation even in a document that never runs it.
const OPENING = /^<([a-z][a-z0-9]*)\s*\/?>$/i;
const CLOSING = /^<\/([a-z][a-z0-9]*)\s*>$/i;
const STYLED_SPAN = /^<span\s+style\s*=\s*"[^"<>]*"\s*>$/i;
const ADDRESSED_LINK = /^<a\s+href\s*=\s*"[^"<>]*"\s*>$/i;

function keepsRawTag(tag: string): boolean {
  const name = OPENING.exec(tag)?.[1] ?? CLOSING.exec(tag)?.[1];
  if (name) return isAllowedTag(name);
  return STYLED_SPAN.test(tag) || ADDRESSED_LINK.test(tag);
}

const escapeTag = (tag: string) => tag.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

export function rawHtmlAsWritten(html: string): string {
  return html.replace(/<[^<>]*>?/g, (tag) => (keepsRawTag(tag) ? tag : escapeTag(tag)));
}

const reader = new Marked({ gfm: true, breaks: false }, { extensions: [highlight], renderer: { html: ({ text }) => rawHtmlAsWritten(text) } });

export const EMPTY_DOCUMENT = "<p></p>";

export function markdownToHtml(markdown: string): string {
  if (!markdown.trim()) return EMPTY_DOCUMENT;
  return sanitizeHtml(reader.parse(markdown, { async: false }));
}

function childElements(element: Element, names: string[]): Element[] {
  return Array.from(element.children).filter((child) => names.includes(child.nodeName));
}

function rowsOf(table: Element): Element[] {
  return childElements(table, ["TR", "THEAD", "TBODY", "TFOOT"]).flatMap((part) => (part.nodeName === "TR" ? [part] : childElements(part, ["TR"])));
}

function pipeRow(cells: string[]): string {
  return `| ${cells.join(" | ")} |`;
}

// The first row heads the table (header cells or not); every row is padded
// to the widest one.
function pipeTable(service: TurndownService, table: Element): string {
  const rows = rowsOf(table).map((row) =>
    childElements(row, ["TH", "TD"]).map((cell) =>
      service
        .turndown(cell as HTMLElement)
        .replace(/\s*\n+\s*/g, " ")
        .trim()
        .replace(/\|/g, "\\|"),
    ),
  );
  if (rows.length === 0) return "";
  const width = Math.max(...rows.map((row) => row.length));
  const padded = rows.map((row) => [...row, ...Array<string>(width - row.length).fill("")]);
  const [header = [], ...body] = padded;
  const lines = [pipeRow(header), pipeRow(Array<string>(width).fill("---")), ...body.map(pipeRow)];
  return `\n\n${lines.join("\n")}\n\n`;
}

function createWriter(): TurndownService {
  const service = new TurndownService({
    headingStyle: "atx",
    codeBlockStyle: "fenced",
    bulletListMarker: "-",
    emDelimiter: "*",
    strongDelimiter: "**",
  });
  service.use(gfm);
  // "- " and "1. " with one space, continuation lines indented to the text;
  // the editor wraps every item's text in a paragraph, which would make each
  // list a loose one: an item's blocks are written without blank lines.
  service.addRule("listItems", {
    filter: "li",
    replacement: (content, node) => {
      const list = node.parentNode as Element | null;
      let marker = "- ";
      if (list?.nodeName === "OL") {
        const start = Number(list.getAttribute("start") ?? "1");
        marker = `${String(Array.prototype.indexOf.call(list.children, node) + (Number.isFinite(start) ? start : 1))}. `;
      }
      const body = content
        .replace(/^\n+/, "")
        .replace(/\s+$/, "")
        .replace(/\n[ \t]*(?:\n[ \t]*)+/g, "\n")
        .replace(/\n/gm, `\n${" ".repeat(marker.length)}`);
      return marker + body + (node.nextSibling ? "\n" : "");
    },
  });
  // Rules added later win over the plugin's.
  service.addRule("columnGroups", { filter: ["colgroup", "col"], replacement: () => "" });
  service.addRule("pipeTables", { filter: "table", replacement: (_content, node) => pipeTable(service, node) });
  service.addRule("underline", { filter: "u", replacement: (content) => (content ? `<u>${content}</u>` : "") });
  service.addRule("highlight", { filter: "mark", replacement: (content) => (content ? `==${content}==` : "") });
  service.addRule("colour", {
    filter: (node) => node.nodeName === "SPAN" && colourOfStyle(node.getAttribute("style") ?? "") !== null,
    replacement: (content, node) => (content ? `<span style="color: ${colourOfStyle((node as Element).getAttribute("style") ?? "") ?? ""}">${content}</span>` : ""),
  });
  return service;
}

let writer: TurndownService | null = null;

export function htmlToMarkdown(html: string): string {
  if (!html.trim() || html.trim() === EMPTY_DOCUMENT) return "";
  writer ??= createWriter();
  const markdown = writer.turndown(html);
  return markdown.trim() ? markdown : "";
}

// Two texts that differ only in runs of white space are the same text.
export function sameText(a: string, b: string): boolean {
  const collapse = (text: string) => text.replace(/\s+/g, " ").trim();
  return collapse(a) === collapse(b);
}
