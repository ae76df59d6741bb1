// A meeting's transcript as PDF, Word or Markdown.

import { AlignmentType, BorderStyle, Document, Footer, Packer, PageNumber, Paragraph, TextRun, convertInchesToTwip } from "docx";
import { jsPDF } from "jspdf";

import { texts } from "./texts";
import type { ExportEntry } from "./transcriptMarkdown";

export { buildTranscriptMarkdown } from "./transcriptMarkdown";

const speakerLine = (entry: ExportEntry) => (entry.timestamp ? `${entry.speaker} (${entry.timestamp}):` : `${entry.speaker}:`);

export function buildTranscriptPdf(entries: readonly ExportEntry[], meetingName: string, meetingDate: string): Uint8Array {
  const doc = new jsPDF({ unit: "mm", format: "a4", orientation: "portrait" });
  const pageWidth = doc.internal.pageSize.getWidth();
  const pageHeight = doc.internal.pageSize.getHeight();
  const margin = 20;
  const width = pageWidth - 40;
  doc.setFont("helvetica", "normal");
  doc.setFontSize(18);
  doc.setTextColor(33, 33, 33);
  doc.text(texts.transcriptTitle, pageWidth / 2, 20, { align: "center" });
  doc.setFontSize(14);
  doc.text(meetingName, pageWidth / 2, 30, { align: "center" });
  doc.setFontSize(12);
  doc.setTextColor(100, 100, 100);
  doc.text(texts.dateLine(meetingDate), pageWidth / 2, 40, { align: "center" });
  doc.setFontSize(11);
  doc.setTextColor(0, 0, 0);
  let y = 60;
  for (const entry of entries) {
    if (y > pageHeight - 20) {
      doc.addPage();
      y = 20;
    }
    doc.setFont("helvetica", "bold");
    doc.text(speakerLine(entry), margin, y);
    y += 7;
    doc.setFont("helvetica", "normal");
    const lines = doc.splitTextToSize(entry.text, width) as string[];
    for (const line of lines) {
      if (y > pageHeight - 20) {
        doc.addPage();
        y = 20;
      }
      doc.text(line, margin, y);
      y += 7;
    }
    y += 10;
  }
  return new Uint8Array(doc.output("arraybuffer"));
}

export async function buildTranscriptDocx(entries: readonly ExportEntry[], meetingName: string, meetingDate: string): Promise<Uint8Array> {
  const doc = new Document({
    sections: [
      {
        properties: {
          page: {
            margin: {
              top: convertInchesToTwip(1),
              bottom: convertInchesToTwip(1),
              left: convertInchesToTwip(0.8),
              right: convertInchesToTwip(0.8),
              footer: convertInchesToTwip(0.5),
            },
          },
        },
        footers: {
          default: new Footer({
            children: [
              new Paragraph({
                alignment: AlignmentType.CENTER,
                children: [new TextRun({ children: ["Page ", PageNumber.CURRENT, " / ", PageNumber.TOTAL_PAGES], size: 18, color: "888888" })],
              }),
            ],
          }),
        },
        children: [
          new Paragraph({
            alignment: AlignmentType.CENTER,
            spacing: { after: 200 },
            children: [new TextRun({ text: texts.transcriptDocTitle(meetingName), bold: true, size: 32, color: "1976D2", font: "Calibri" })],
          }),
          new Paragraph({
            alignment: AlignmentType.CENTER,
            spacing: { after: 400 },
            children: [new TextRun({ text: texts.dateLine(meetingDate), size: 22, color: "666666" })],
          }),
          new Paragraph({
            border: { bottom: { color: "CCCCCC", space: 1, style: BorderStyle.SINGLE, size: 6 } },
            spacing: { after: 300 },
            children: [],
          }),
          ...entries.map(
            (entry) =>
              new Paragraph({
                spacing: { after: 200 },
                children: [new TextRun({ text: speakerLine(entry), bold: true, size: 22, color: "333333", font: "Calibri" }), new TextRun({ text: ` ${entry.text}`, size: 22, color: "444444" })],
              }),
          ),
        ],
      },
    ],
  });
  return new Uint8Array(await Packer.toArrayBuffer(doc));
}
