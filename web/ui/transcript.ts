// A transcript's text as entries: "[time] Speaker: words" parts, with the
// parts that name no speaker joined to the entry before them.

import { sharedTexts } from "./texts";

export interface TranscriptEntry {
  timestamp?: string;
  speakerId: string;
  speaker: string;
  text: string;
}

// A speaker runs up to the first ":" on the part's first line.
const SPOKEN = /^[ \t]*([^:\n]+):[ \t]*([\s\S]+)$/;
const STAMP = /^\[([^\]]*)\]/;

function entryOf(part: string): TranscriptEntry | null {
  const stamp = STAMP.exec(part);
  const spoken = SPOKEN.exec(stamp ? part.slice(stamp[0].length) : part);
  if (!spoken) return null;
  const speaker = (spoken[1] ?? "").trim();
  const text = (spoken[2] ?? "").trim();
  if (!speaker || !text) return null;
  const entry: TranscriptEntry = { speakerId: speaker, speaker, text };
  if (stamp) entry.timestamp = stamp[1] ?? "";
  return entry;
}

export function parseTranscriptText(transcript: string): TranscriptEntry[] {
  const parts = (/\n[ \t]*\r?\n/.test(transcript) ? transcript.split(/\r?\n[ \t]*\r?\n/) : transcript.split(/\r?\n/)).map((part) => part.trim()).filter(Boolean);
  const entries: TranscriptEntry[] = [];
  for (const part of parts) {
    const entry = entryOf(part);
    const previous = entries.at(-1);
    if (entry) entries.push(entry);
    else if (previous) previous.text = `${previous.text} ${part}`;
    else entries.push({ speakerId: sharedTexts.firstSpeaker, speaker: sharedTexts.firstSpeaker, text: part });
  }
  return entries;
}
