// A meeting summary as a Word document: in a template's layout, or in the
// plain house style.

import {
  AlignmentType,
  BorderStyle,
  Document,
  Footer,
  Header,
  HeadingLevel,
  ImageRun,
  Packer,
  PageNumber,
  Paragraph,
  ShadingType,
  Table,
  TableCell,
  TableRow,
  TextRun,
  WidthType,
  convertInchesToTwip,
  type IBorderOptions,
} from "docx";

import { docxSpacing, drawsSeparator, hexDigits, PLAIN_STYLE_COLORS, titleSizes, type SeparatorStyle, type TemplateLayout } from "./documentLayout";
import type { ExportLogo } from "./logo";
import { parseBlocks, parseInline, prepareLayoutLines, preparePlainText, type Block } from "./summaryText";

const PAGE_SIZES = { A4: [11906, 16838], Letter: [12240, 15840], Legal: [12240, 20160] } as const;
const mmToTwip = (mm: number) => Math.round(mm * 56.7);
const HEADING_STYLES = { 1: HeadingLevel.HEADING_1, 2: HeadingLevel.HEADING_2, 3: HeadingLevel.HEADING_3 } as const;

export function wordFont(family: string): string {
  if (family === "Helvetica") return "Arial";
  return ["Times New Roman", "Arial", "Calibri", "Georgia", "Verdana"].includes(family) ? family : "Calibri";
}

interface RunStyle {
  font: string;
  size: number; // half-points
  color: string;
  bold?: boolean;
  italics?: boolean;
}

function runs(text: string, style: RunStyle): TextRun[] {
  return parseInline(text).map((s) => new TextRun({ text: s.text, font: style.font, size: style.size, color: style.color, bold: s.bold || style.bold, italics: s.italic || style.italics }));
}

function separatorBorder(style: SeparatorStyle): IBorderOptions {
  if (style === "double-line") return { style: BorderStyle.DOUBLE, size: 12, color: "CCCCCC", space: 1 };
  if (style === "dotted") return { style: BorderStyle.DOTTED, size: 6, color: "CCCCCC", space: 1 };
  return { style: BorderStyle.SINGLE, size: 6, color: "CCCCCC", space: 1 };
}

function table(rows: readonly string[][], headerColor: string, font: string): Table {
  return new Table({
    width: { size: 100, type: WidthType.PERCENTAGE },
    rows: rows.map(
      (row, index) =>
        new TableRow({
          cantSplit: true,
          tableHeader: index === 0,
          children: row.map(
            (text) =>
              new TableCell({
                margins: { top: 50, bottom: 50, left: 80, right: 80 },
                ...(index === 0
                  ? { shading: { fill: headerColor, type: ShadingType.CLEAR, color: "auto" } }
                  : (index - 1) % 2 === 0
                    ? { shading: { fill: "F8F8F8", type: ShadingType.CLEAR, color: "auto" } }
                    : {}),
                children: [
                  new Paragraph({
                    children: [new TextRun({ text, font, size: 20, bold: index === 0, color: index === 0 ? "FFFFFF" : "333333" })],
                  }),
                ],
              }),
          ),
        }),
    ),
  });
}

interface BlockStyle {
  font: string;
  size: number; // half-points of the body text
  text: string;
  primary: string;
  secondary: string;
  tableHeader: string;
  line: number;
  titles: readonly [number, number, number]; // points
  // The plain style: a new page before every level-1 heading after the first.
  plain: boolean;
}

function blocksToWord(blocks: readonly Block[], k: BlockStyle): (Paragraph | Table)[] {
  const out: (Paragraph | Table)[] = [];
  const body: RunStyle = { font: k.font, size: k.size, color: k.text };
  const spacing = (before: number, after: number) => ({ before: before * 20, after: after * 20, line: k.line });
  let level1Seen = false;
  blocks.forEach((block, index) => {
    switch (block.kind) {
      case "table":
        out.push(table(block.rows, k.tableHeader, k.font), new Paragraph({ spacing: spacing(0, 4), children: [] }));
        return;
      case "rule":
        out.push(
          new Paragraph({
            spacing: spacing(6, 6),
            border: { bottom: { style: BorderStyle.SINGLE, size: 6, color: "CCCCCC", space: 1 } },
            children: [],
          }),
        );
        return;
      case "quote":
        block.lines.forEach((line, n) => {
          out.push(
            new Paragraph({
              indent: { left: 400 },
              shading: { fill: "F8F8FA", type: ShadingType.CLEAR, color: "auto" },
              border: { left: { style: BorderStyle.SINGLE, size: 24, color: "666666", space: 4 } },
              spacing: spacing(n === 0 ? 8 : 3, n === block.lines.length - 1 ? 10 : 0),
              children: runs(line, { ...body, color: "555555", italics: true, size: k.plain ? 22 : k.size }),
            }),
          );
        });
        return;
      case "heading": {
        const next = blocks[index + 1];
        const level = block.level;
        if (level === 4 || level === 5 || level === 6) {
          const size = ({ 4: 11, 5: 10, 6: 9 } as const)[level];
          out.push(
            new Paragraph({
              keepNext: next !== undefined,
              spacing: spacing(8, 4),
              children: runs(block.text, { ...body, size: size * 2, bold: true }),
            }),
          );
          return;
        }
        const color = level === 1 ? k.primary : level === 2 ? k.secondary : k.plain ? k.secondary : k.text;
        const [before, after] = k.plain ? [12, 6] : ({ 1: [16, 8], 2: [14, 7], 3: [10, 5] } as const)[level];
        const pageBreak = k.plain && level === 1 && level1Seen;
        if (level === 1) level1Seen = true;
        out.push(
          new Paragraph({
            heading: HEADING_STYLES[level],
            keepNext: true,
            pageBreakBefore: pageBreak,
            spacing: spacing(before, after),
            ...(k.plain && level === 1 ? { border: { bottom: { style: BorderStyle.SINGLE, size: 8, color: k.primary, space: 2 } } } : {}),
            children: runs(block.text, { ...body, size: (k.titles[level - 1] ?? 12) * 2, color, bold: true }),
          }),
        );
        return;
      }
      case "numbered":
      case "bullet": {
        const mark = block.kind === "numbered" ? `${block.number}.  ` : "•  ";
        out.push(
          new Paragraph({
            indent: { left: 720 + (k.plain ? block.depth * 360 : 0) },
            spacing: spacing(0, 4),
            children: [new TextRun({ text: mark, font: k.font, size: k.size, color: k.text }), ...runs(block.text, body)],
          }),
        );
        return;
      }
      case "paragraph":
        out.push(new Paragraph({ spacing: spacing(0, 6), children: runs(block.text, body) }));
        return;
    }
  });
  return out;
}

function logoRun(logo: ExportLogo, maxWidth: number, maxHeight: number): ImageRun {
  let width = Math.min(maxWidth, logo.width);
  let height = (width * logo.height) / logo.width;
  if (height > maxHeight) {
    width = (width * maxHeight) / height;
    height = maxHeight;
  }
  return new ImageRun({ type: logo.format === "PNG" ? "png" : "jpg", data: logo.data, transformation: { width, height } });
}

const ALIGN = { left: AlignmentType.LEFT, center: AlignmentType.CENTER, right: AlignmentType.RIGHT } as const;

function pageNumbers(size: number, color: string, font: string): TextRun {
  return new TextRun({ children: ["Page ", PageNumber.CURRENT, " / ", PageNumber.TOTAL_PAGES], size, color, font });
}

export interface LayoutDocxInput {
  summaryText: string;
  layout: TemplateLayout;
  logo: ExportLogo | null;
}

export async function buildLayoutSummaryDocx({ summaryText, layout, logo }: LayoutDocxInput): Promise<Uint8Array> {
  const { header, footer, page, style } = layout;
  const [w, h] = PAGE_SIZES[page.format] ?? PAGE_SIZES.A4;
  const landscape = page.orientation === "landscape";
  const font = wordFont(style.fontFamily);
  const headerChildren: Paragraph[] = [];
  if (logo) {
    headerChildren.push(new Paragraph({ alignment: ALIGN[header.logoPosition] ?? AlignmentType.LEFT, spacing: { after: 100 }, children: [logoRun(logo, 150, 50)] }));
  }
  if (header.showCompanyName && header.companyName) {
    headerChildren.push(new Paragraph({ alignment: AlignmentType.CENTER, children: [new TextRun({ text: header.companyName, bold: true, size: 22, font })] }));
  }
  if (header.headerText) {
    headerChildren.push(new Paragraph({ alignment: AlignmentType.CENTER, children: [new TextRun({ text: header.headerText, size: 18, color: "666666", font })] }));
  }
  if (drawsSeparator(header.showHeaderSeparator, header.headerSeparatorStyle)) {
    headerChildren.push(new Paragraph({ spacing: { after: 100 }, border: { bottom: separatorBorder(header.headerSeparatorStyle) }, children: [] }));
  }
  const footerChildren: Paragraph[] = [];
  if (drawsSeparator(footer.showFooterSeparator, footer.footerSeparatorStyle)) {
    footerChildren.push(new Paragraph({ border: { top: separatorBorder(footer.footerSeparatorStyle) }, children: [] }));
  }
  if (footer.footerText) {
    footerChildren.push(new Paragraph({ alignment: AlignmentType.CENTER, children: [new TextRun({ text: footer.footerText, size: 18, color: "666666", font: "Calibri" })] }));
  }
  if (footer.showContactInfo && footer.contactInfo) {
    footerChildren.push(new Paragraph({ alignment: AlignmentType.CENTER, children: [new TextRun({ text: footer.contactInfo, size: 16, color: "888888", font })] }));
  }
  const position = footer.pageNumberPosition ?? "";
  if (footer.showPageNumbers || footerChildren.length === 0) {
    const alignment = !footer.showPageNumbers ? AlignmentType.CENTER : position.includes("left") ? AlignmentType.LEFT : position.includes("right") ? AlignmentType.RIGHT : AlignmentType.CENTER;
    footerChildren.push(new Paragraph({ alignment, children: [pageNumbers(18, "666666", "Calibri")] }));
  }
  const doc = new Document({
    sections: [
      {
        properties: {
          page: {
            size: { width: landscape ? h : w, height: landscape ? w : h },
            margin: {
              top: mmToTwip(page.margins.top),
              bottom: mmToTwip(page.margins.bottom + 10),
              left: mmToTwip(page.margins.left),
              right: mmToTwip(page.margins.right),
              header: mmToTwip(10),
              footer: mmToTwip(10),
            },
          },
        },
        headers: { default: new Header({ children: headerChildren }) },
        footers: { default: new Footer({ children: footerChildren }) },
        children: blocksToWord(parseBlocks(prepareLayoutLines(summaryText)), {
          font,
          size: style.fontSize * 2,
          text: hexDigits(style.textColor),
          primary: hexDigits(style.primaryColor),
          secondary: hexDigits(style.secondaryColor),
          tableHeader: hexDigits(style.tableHeaderColor),
          line: docxSpacing(style.lineSpacing),
          titles: titleSizes(style.titleSize),
          plain: false,
        }),
      },
    ],
  });
  return new Uint8Array(await Packer.toArrayBuffer(doc));
}

export interface PlainDocxInput {
  summaryText: string;
  logo: ExportLogo | null;
}

export async function buildPlainSummaryDocx({ summaryText, logo }: PlainDocxInput): Promise<Uint8Array> {
  const blocks = parseBlocks(preparePlainText(summaryText).split("\n"));
  const doc = new Document({
    sections: [
      {
        properties: {
          page: {
            margin: {
              top: convertInchesToTwip(logo ? 1.2 : 0.8),
              bottom: convertInchesToTwip(0.8),
              left: convertInchesToTwip(0.8),
              right: convertInchesToTwip(0.8),
            },
          },
        },
        ...(logo ? { headers: { default: new Header({ children: [new Paragraph({ alignment: AlignmentType.RIGHT, children: [logoRun(logo, 180, 60)] })] }) } } : {}),
        children: blocksToWord(blocks, {
          font: "Calibri",
          size: 22,
          text: hexDigits(PLAIN_STYLE_COLORS.textColor),
          primary: hexDigits(PLAIN_STYLE_COLORS.primaryColor),
          secondary: hexDigits(PLAIN_STYLE_COLORS.secondaryColor),
          tableHeader: hexDigits(PLAIN_STYLE_COLORS.tableHeaderColor),
          line: 240,
          titles: [18, 14, 12],
          plain: true,
        }),
      },
    ],
  });
  return new Uint8Array(await Packer.toArrayBuffer(doc));
}
