// A transcript as Markdown text: the exported file, and the copy for the
// clipboard (pasted into a chat or a notes application).

import { texts } from "./texts";

export interface ExportEntry {
  speaker: string;
  text: string;
  timestamp?: string;
}

export function buildTranscriptMarkdown(entries: readonly ExportEntry[], meetingName: string, meetingDate: string): string {
  const body = entries.map((entry) => `**${entry.timestamp ? `${entry.speaker} (${entry.timestamp})` : entry.speaker}:** ${entry.text}\n\n`).join("");
  return `# ${texts.transcriptDocTitle(meetingName)}\n\n${texts.dateLine(meetingDate)}\n\n---\n\n${body}`;
}

export function transcriptCopyMarkdown(entries: readonly ExportEntry[], meetingName: string, meetingDate: string): string {
  const body = entries.map((entry) => `**${entry.speaker}**${entry.timestamp ? ` *(${entry.timestamp})*` : ""}\n${entry.text}`).join("\n\n");
  return `# ${meetingName}\n*${meetingDate}*\n\n${body}`;
}
