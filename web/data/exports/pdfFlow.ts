// Laying text down a PDF's pages (millimetres): a cursor that moves to a
// new page when the next line would pass the body's limit, emphasised text
// wrapped by words, and the tables both summary styles draw.

import type { jsPDF } from "jspdf";

import type { Rgb } from "./documentLayout";
import { parseInline, type Segment } from "./summaryText";

export type FontFamily = "helvetica" | "times";
const PT_TO_MM = 0.3528;

const styleOf = (segment: { bold: boolean; italic: boolean }) => (segment.bold && segment.italic ? "bolditalic" : segment.bold ? "bold" : segment.italic ? "italic" : "normal");

interface Piece extends Segment {
  x: number;
}

export interface TextStyle {
  size: number;
  color: Rgb;
  bold?: boolean;
  italic?: boolean;
  // Millimetres from one line's top to the next's.
  advance: number;
}

export class PdfFlow {
  y: number;

  constructor(
    readonly doc: jsPDF,
    readonly font: FontFamily,
    // Where the body starts on a page (1-based), and the line nothing passes.
    private readonly topOf: (page: number) => number,
    readonly limit: number,
  ) {
    this.y = topOf(1);
  }

  get page(): number {
    return this.doc.getNumberOfPages();
  }

  newPage(): void {
    this.doc.addPage();
    this.y = this.topOf(this.page);
  }

  // True when the cursor is at the top of its page already.
  atTop(): boolean {
    return this.y <= this.topOf(this.page) + 0.01;
  }

  ensure(height: number): void {
    if (this.y + height > this.limit && !this.atTop()) this.newPage();
  }

  remaining(): number {
    return this.limit - this.y;
  }

  private measure(text: string, size: number, segment: { bold: boolean; italic: boolean }): number {
    this.doc.setFont(this.font, styleOf(segment));
    this.doc.setFontSize(size);
    return this.doc.getTextWidth(text);
  }

  // The lines the segments make at this width, each a list of pieces.
  wrap(segments: readonly Segment[], size: number, width: number): Piece[][] {
    const lines: Piece[][] = [];
    let line: Piece[] = [];
    let x = 0;
    // Whether the next word follows white space (between words, or at a
    // segment's edge).
    let spaced = false;
    for (const segment of segments) {
      const words = segment.text.split(/(\s+)/);
      for (const word of words) {
        if (word === "") continue;
        if (/^\s+$/.test(word)) {
          spaced = true;
          continue;
        }
        let rest = word;
        while (rest !== "") {
          const gap = line.length > 0 && spaced ? this.measure(" ", size, segment) : 0;
          const w = this.measure(rest, size, segment);
          if (x + gap + w <= width) {
            line.push({ ...segment, text: rest, x: x + gap });
            x += gap + w;
            rest = "";
            spaced = false;
          } else if (line.length > 0) {
            lines.push(line);
            line = [];
            x = 0;
          } else {
            // A word longer than the line is cut by characters.
            let cut = 1;
            while (cut < rest.length && this.measure(rest.slice(0, cut + 1), size, segment) <= width) cut++;
            lines.push([{ ...segment, text: rest.slice(0, cut), x: 0 }]);
            rest = rest.slice(cut);
          }
        }
      }
    }
    if (line.length > 0) lines.push(line);
    return lines;
  }

  drawLine(pieces: readonly Piece[], x: number, style: TextStyle): void {
    this.doc.setTextColor(...style.color);
    this.doc.setFontSize(style.size);
    const baseline = this.y + style.size * PT_TO_MM * 0.8;
    for (const piece of pieces) {
      this.doc.setFont(this.font, styleOf({ bold: piece.bold || !!style.bold, italic: piece.italic || !!style.italic }));
      this.doc.text(piece.text, x + piece.x, baseline);
    }
  }

  // Emphasised Markdown text, wrapped, line by line onto the pages.
  paragraph(text: string, x: number, width: number, style: TextStyle): void {
    const segments = parseInline(text).map((s) => ({ ...s, bold: s.bold || !!style.bold, italic: s.italic || !!style.italic }));
    for (const line of this.wrap(segments, style.size, width)) {
      this.ensure(style.advance);
      this.drawLine(line, x, style);
      this.y += style.advance;
    }
  }

  // How tall the text would be.
  heightOf(text: string, width: number, style: TextStyle): number {
    return this.wrap(parseInline(text), style.size, width).length * style.advance;
  }

  // Equal columns, the first row the header in the given colour.
  table(rows: readonly string[][], x: number, width: number, headerColor: Rgb): void {
    const columns = Math.max(1, rows[0]?.length ?? 1);
    const cell = width / columns;
    const size = 8;
    const heights = rows.map((row, index) => Math.max(6, Math.max(1, ...row.map((text) => this.wrapCell(text, cell, index === 0).length)) * 3.5 + 3));
    const total = heights.reduce((a, b) => a + b, 0);
    if (this.y + total + 10 > this.limit && !this.atTop()) this.newPage();
    this.doc.setLineWidth(0.1);
    this.doc.setDrawColor(200, 200, 200);
    rows.forEach((row, index) => {
      const height = heights[index] ?? 6;
      if (this.y + height > this.limit && !this.atTop()) this.newPage();
      const header = index === 0;
      const fill: Rgb | null = header ? headerColor : (index - 1) % 2 === 0 ? [248, 248, 248] : null;
      row.forEach((text, column) => {
        const left = x + column * cell;
        if (fill) {
          this.doc.setFillColor(...fill);
          this.doc.rect(left, this.y, cell, height, "FD");
        } else {
          this.doc.rect(left, this.y, cell, height, "S");
        }
        this.doc.setFont(this.font, header ? "bold" : "normal");
        this.doc.setFontSize(size);
        this.doc.setTextColor(...(header ? ([255, 255, 255] as Rgb) : ([40, 40, 40] as Rgb)));
        this.wrapCell(text, cell, header).forEach((line, n) => {
          this.doc.text(line, left + 2, this.y + 2 + 2.8 + n * 3.5);
        });
      });
      this.y += height;
    });
    this.y += 6;
  }

  private wrapCell(text: string, cell: number, bold: boolean): string[] {
    if (text === "") return [""];
    return this.wrap([{ text, bold, italic: false }], 8, cell - 4).map((line) => line.map((p) => p.text).join(" "));
  }
}
