// A meeting summary as PDF: in a template's layout, or in the plain house
// style for users without a template.

import { jsPDF } from "jspdf";

import { drawsSeparator, hexToRgb, pdfSpacing, PLAIN_STYLE_COLORS, titleSizes, type Rgb, type SeparatorStyle, type TemplateLayout } from "./documentLayout";
import type { ExportLogo } from "./logo";
import { PdfFlow, type FontFamily, type TextStyle } from "./pdfFlow";
import { parseBlocks, prepareLayoutLines, preparePlainText, type Block } from "./summaryText";
import { texts } from "./texts";

const PT_TO_MM = 0.3528;
const GREY_RULE: Rgb = [180, 180, 180];

function bytesOf(doc: jsPDF): Uint8Array {
  return new Uint8Array(doc.output("arraybuffer"));
}

function pdfFont(family: string): FontFamily {
  return family === "Times New Roman" || family === "Georgia" ? "times" : "helvetica";
}

function separator(doc: jsPDF, style: SeparatorStyle, x1: number, x2: number, y: number): void {
  if (style === "none") return;
  doc.setDrawColor(...GREY_RULE);
  doc.setLineWidth(0.3);
  if (style === "dotted") {
    doc.setLineWidth(0.5);
    doc.setLineDashPattern([2, 2], 0);
    doc.line(x1, y, x2, y);
    doc.setLineDashPattern([], 0);
    return;
  }
  doc.line(x1, y, x2, y);
  if (style === "double-line") doc.line(x1, y + 1.5, x2, y + 1.5);
}

// A grey line across the text, "above" millimetres under what precedes it.
function ruleAcross(flow: PdfFlow, x: number, width: number, above: number): void {
  flow.ensure(above + 5);
  flow.y += above;
  separator(flow.doc, "line", x, x + width, flow.y);
  flow.y += 5;
}

function quoteBlock(flow: PdfFlow, lines: readonly string[], x: number, width: number, style: TextStyle, bar: number): void {
  const text = lines.join(" ").trim();
  const height = flow.heightOf(text, width - 6 - 3, style) + 6;
  flow.ensure(height);
  flow.doc.setFillColor(248, 248, 250);
  flow.doc.rect(x, flow.y, width, height, "F");
  flow.doc.setFillColor(100, 100, 100);
  flow.doc.rect(x, flow.y, bar, height, "F");
  const top = flow.y;
  flow.y += 3;
  flow.paragraph(text, x + 6, width - 6 - 3, style);
  flow.y = Math.max(flow.y, top + height);
}

export interface LayoutPdfInput {
  summaryText: string;
  meetingName: string;
  layout: TemplateLayout;
  logo: ExportLogo | null;
}

// The summary in a template's layout: header and footer on every page.
export function buildLayoutSummaryPdf({ summaryText, meetingName, layout, logo }: LayoutPdfInput): Uint8Array {
  const { header, footer, page, style } = layout;
  const doc = new jsPDF({
    unit: "mm",
    format: page.format === "Letter" ? "letter" : page.format === "Legal" ? "legal" : "a4",
    orientation: page.orientation === "landscape" ? "landscape" : "portrait",
  });
  const pageWidth = doc.internal.pageSize.getWidth();
  const pageHeight = doc.internal.pageSize.getHeight();
  const m = page.margins;
  const width = pageWidth - m.left - m.right;
  const limit = pageHeight - m.bottom - 20;
  let logoHeight = 0;
  let logoWidth = 0;
  if (logo) {
    logoHeight = header.logoMaxHeight || 20;
    logoWidth = (logoHeight * logo.width) / logo.height;
    if (logoWidth > 60) {
      logoHeight = (logoHeight * 60) / logoWidth;
      logoWidth = 60;
    }
  }
  const logoOn = (p: number) => !!logo && (p === 1 || header.repeatLogoOnAllPages);
  const companyShown = header.showCompanyName && !!header.companyName;
  const separatorShown = drawsSeparator(header.showHeaderSeparator, header.headerSeparatorStyle);
  const headerHeight = (p: number) => 10 + (logoOn(p) ? logoHeight + 5 : 0) + (companyShown ? 7 : 0) + (header.headerText ? 6 : 0) + (separatorShown ? 5 : 0) + 5;
  // The header is drawn from 10 mm down; the body starts below it, and
  // never above the top margin.
  const top = (p: number) => Math.max(m.top, headerHeight(p));
  const font = pdfFont(style.fontFamily);
  const flow = new PdfFlow(doc, font, top, limit);
  const textColor = hexToRgb(style.textColor);
  const factor = pdfSpacing(style.lineSpacing);
  const body: TextStyle = { size: style.fontSize, color: textColor, advance: style.fontSize * factor * 0.45 };
  const after = style.fontSize * factor * 0.4 + 2;
  const [h1, h2, h3] = titleSizes(style.titleSize);
  const headings = {
    1: { size: h1, color: hexToRgb(style.primaryColor), before: 3, after: 6 },
    2: { size: h2, color: hexToRgb(style.secondaryColor), before: 2, after: 5 },
    3: { size: h3, color: textColor, before: 2, after: 4 },
    4: { size: 11, color: textColor, before: 2, after: 3 },
    5: { size: 10, color: textColor, before: 2, after: 3 },
    6: { size: 9, color: textColor, before: 2, after: 3 },
  } as const;

  for (const block of parseBlocks(prepareLayoutLines(summaryText))) {
    drawLayoutBlock(flow, block, { x: m.left, width, body, after, headings, tableHeader: hexToRgb(style.tableHeaderColor) });
  }

  const total = doc.getNumberOfPages();
  for (let p = 1; p <= total; p++) {
    doc.setPage(p);
    let y = 10;
    if (logo && logoOn(p)) {
      const x = header.logoPosition === "center" ? (pageWidth - logoWidth) / 2 : header.logoPosition === "right" ? pageWidth - m.right - logoWidth : m.left;
      doc.addImage(logo.data, logo.format, x, y, logoWidth, logoHeight);
      y += logoHeight + 5;
    }
    if (companyShown && header.companyName) {
      doc.setFont(font, "bold");
      doc.setFontSize(11);
      doc.setTextColor(80, 80, 80);
      doc.text(header.companyName, pageWidth / 2, y + 4, { align: "center" });
      y += 7;
    }
    if (header.headerText) {
      doc.setFont(font, "normal");
      doc.setFontSize(9);
      doc.setTextColor(100, 100, 100);
      doc.text(header.headerText, pageWidth / 2, y + 3, { align: "center" });
      y += 6;
    }
    if (separatorShown) separator(doc, header.headerSeparatorStyle, m.left, pageWidth - m.right, y + 2);

    const base = pageHeight - 12;
    if (footer.showFooterSeparator) separator(doc, footer.footerSeparatorStyle, m.left, pageWidth - m.right, base - 6);
    if (footer.footerText) {
      doc.setFont(font, "normal");
      doc.setFontSize(8);
      doc.setTextColor(100, 100, 100);
      doc.text(footer.footerText, pageWidth / 2, base - 2, { align: "center" });
    }
    if (footer.showContactInfo && footer.contactInfo) {
      doc.setFont(font, "normal");
      doc.setFontSize(7);
      doc.setTextColor(120, 120, 120);
      doc.text(footer.contactInfo, pageWidth / 2, base + 2, { align: "center" });
    }
    if (footer.showPageNumbers) {
      const label = (footer.pageNumberFormat || "Page {n}/{total}").replaceAll("{n}", String(p)).replaceAll("{total}", String(total));
      doc.setFont(font, "normal");
      doc.setFontSize(9);
      doc.setTextColor(100, 100, 100);
      const position = footer.pageNumberPosition ?? "";
      if (position.includes("left")) doc.text(label, m.left, base + 5);
      else if (position.includes("right")) doc.text(label, pageWidth - m.right, base + 5, { align: "right" });
      else doc.text(label, pageWidth / 2, base + 5, { align: "center" });
    }
  }
  doc.setProperties({
    title: texts.summaryDocTitle(meetingName),
    author: layout.content.pdfAuthor || texts.assistantName,
    subject: layout.content.pdfSubject || texts.summarySubject,
    creator: texts.assistantName,
  });
  return bytesOf(doc);
}

interface LayoutMetrics {
  x: number;
  width: number;
  body: TextStyle;
  after: number;
  headings: Record<1 | 2 | 3 | 4 | 5 | 6, { size: number; color: Rgb; before: number; after: number }>;
  tableHeader: Rgb;
}

function drawLayoutBlock(flow: PdfFlow, block: Block, k: LayoutMetrics): void {
  const { x, width, body } = k;
  switch (block.kind) {
    case "heading": {
      const h = k.headings[block.level];
      flow.y += h.before;
      const style: TextStyle = { size: h.size, color: h.color, bold: true, advance: h.size * PT_TO_MM * 1.2 };
      flow.ensure(style.advance * 2);
      flow.paragraph(block.text, x, width - 2, style);
      flow.y += h.after - style.advance + h.size * PT_TO_MM;
      return;
    }
    case "numbered":
    case "bullet": {
      const mark = block.kind === "numbered" ? `${block.number}.  ` : "•  ";
      flow.doc.setFont(flow.font, "normal");
      flow.doc.setFontSize(body.size);
      const markWidth = flow.doc.getTextWidth(mark);
      flow.ensure(body.advance);
      flow.drawLine([{ text: mark, bold: false, italic: false, x: 0 }], x + 4, body);
      flow.paragraph(block.text, x + 4 + markWidth, width - 4 - markWidth - 2, body);
      flow.y += k.after - body.advance + 1;
      return;
    }
    case "rule":
      ruleAcross(flow, x, width, 4);
      return;
    case "quote":
      quoteBlock(flow, block.lines, x, width, { ...body, color: [80, 80, 80] }, 1.5);
      flow.y += 10;
      return;
    case "table":
      flow.table(block.rows, x, width, k.tableHeader);
      return;
    case "paragraph":
      flow.paragraph(block.text, x, width - 2, body);
      flow.y += k.after - body.advance;
      return;
  }
}

export interface PlainPdfInput {
  summaryText: string;
  meetingName: string;
  logo: ExportLogo | null;
}

const PLAIN = {
  primary: hexToRgb(PLAIN_STYLE_COLORS.primaryColor),
  secondary: hexToRgb(PLAIN_STYLE_COLORS.secondaryColor),
  tableHeader: hexToRgb(PLAIN_STYLE_COLORS.tableHeaderColor),
  text: hexToRgb(PLAIN_STYLE_COLORS.textColor),
};

// The plain house style: A4, 20 mm margins, "{page} / {total}" at the foot.
export function buildPlainSummaryPdf({ summaryText, meetingName, logo }: PlainPdfInput): Uint8Array {
  const doc = new jsPDF({ unit: "mm", format: "a4", orientation: "portrait" });
  const pageWidth = doc.internal.pageSize.getWidth();
  const pageHeight = doc.internal.pageSize.getHeight();
  const margin = 20;
  const width = pageWidth - 2 * margin;
  const limit = pageHeight - margin;
  const flow = new PdfFlow(doc, "helvetica", () => margin, limit);
  if (logo) {
    let w = logo.width * 0.264583;
    let h = logo.height * 0.264583;
    const scale = Math.min(1, 50 / w, 15 / h);
    w *= scale;
    h *= scale;
    doc.addImage(logo.data, logo.format, pageWidth - margin - w, margin, w, h);
    flow.y = margin + h + 8;
  }
  const body: TextStyle = { size: 10, color: PLAIN.text, advance: 5 };
  const blocks = parseBlocks(preparePlainText(summaryText).split("\n"));
  blocks.forEach((block, index) => {
    if (isList(block) && !isList(blocks[index - 1])) keepListTogether(flow, blocks.slice(index), width, body, limit - margin);
    drawPlainBlock(flow, block, blocks.slice(index + 1), { margin, width, body });
  });

  const total = doc.getNumberOfPages();
  for (let p = 1; p <= total; p++) {
    doc.setPage(p);
    doc.setFont("helvetica", "normal");
    doc.setFontSize(8);
    doc.setTextColor(150, 150, 150);
    doc.text(texts.pageOfTotal(p, total), pageWidth / 2, pageHeight - 10, { align: "center" });
  }
  doc.setProperties({ title: meetingName, subject: texts.summarySubject, creator: texts.plainCreator });
  return bytesOf(doc);
}

const headingStyle = (level: number): TextStyle => {
  const size = level === 1 ? 18 : level === 2 ? 14 : level === 3 ? 12 : 10;
  const color = level === 1 ? PLAIN.primary : level <= 3 ? PLAIN.secondary : PLAIN.text;
  return { size, color, bold: true, advance: size * PT_TO_MM * 1.3 };
};

// What a heading needs below it: up to 15 lines of what follows, stopping
// after three paragraphs, list items or quotes.
function followingHeight(flow: PdfFlow, next: readonly Block[], width: number, body: TextStyle): number {
  let lines = 0;
  let blocks = 0;
  for (const block of next) {
    if (block.kind === "heading" || lines >= 15 || blocks >= 3) break;
    if (block.kind === "table") lines += block.rows.length * 2;
    else if (block.kind === "rule") lines += 1;
    else {
      const text = block.kind === "quote" ? block.lines.join(" ") : block.text;
      lines += flow.heightOf(text, width, body) / body.advance;
      blocks++;
    }
  }
  return Math.min(lines, 15) * body.advance;
}

function drawPlainBlock(flow: PdfFlow, block: Block, next: readonly Block[], k: { margin: number; width: number; body: TextStyle }): void {
  const { margin: x, width, body } = k;
  switch (block.kind) {
    case "heading": {
      const style = headingStyle(block.level);
      const own = flow.heightOf(block.text, width, style) + 6;
      const needed = Math.max(own + followingHeight(flow, next, width, body), 40, own + 50);
      if (flow.remaining() < needed && !flow.atTop()) flow.newPage();
      if (!flow.atTop()) flow.y += 4;
      const left = block.level === 2 ? x + 3 : x;
      const top = flow.y;
      flow.paragraph(block.text, left, width - (left - x), style);
      if (block.level === 1) {
        flow.doc.setDrawColor(...PLAIN.primary);
        flow.doc.setLineWidth(0.5);
        flow.doc.line(x, flow.y + 1, x + width, flow.y + 1);
        flow.y += 3;
      } else if (block.level === 2) {
        flow.doc.setFillColor(...PLAIN.secondary);
        flow.doc.rect(x, top, 0.5, 6, "F");
      }
      flow.y += 3;
      return;
    }
    case "numbered":
    case "bullet": {
      const left = x + block.depth * 6;
      const mark = block.kind === "numbered" ? `${block.number}.` : block.depth === 0 ? "•" : "-";
      flow.ensure(body.advance);
      flow.drawLine([{ text: mark, bold: false, italic: false, x: 0 }], left + (block.kind === "numbered" ? 1 : 2), body);
      flow.paragraph(block.text, left + 8, width - (left - x) - 8, body);
      flow.y += 3;
      return;
    }
    case "rule":
      ruleAcross(flow, x, width, 3);
      return;
    case "quote":
      quoteBlock(flow, block.lines, x, width, { ...body, italic: true, color: [100, 100, 100] }, 0.5);
      flow.y += 4;
      return;
    case "table":
      flow.table(block.rows, x, width, PLAIN.tableHeader);
      return;
    case "paragraph":
      flow.paragraph(block.text, x, width, body);
      flow.y += 3;
      return;
  }
}

const isList = (block: Block | undefined) => block?.kind === "bullet" || block?.kind === "numbered";

// A list starts on a new page when it and the line after it do not fit in
// what is left of this page but would on a page of their own.
function keepListTogether(flow: PdfFlow, from: readonly Block[], width: number, body: TextStyle, pageBody: number): void {
  let height = 0;
  for (const block of from) {
    if (block.kind !== "bullet" && block.kind !== "numbered") {
      height += body.advance;
      break;
    }
    height += flow.heightOf(block.text, width - block.depth * 6 - 8, body) + 3;
  }
  if (height > flow.remaining() && height <= pageBody && !flow.atTop()) flow.newPage();
}
