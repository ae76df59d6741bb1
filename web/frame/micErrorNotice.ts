// What the microphone-error banner shows of a native report: the newest
// one only, recoverable ones for 10 s, slowed writes in plain words.

import type { MicErrorEvent } from "../recording";
import { frameTexts } from "./texts";

export const RECOVERABLE_SHOWN_MS = 10_000;

export interface MicNotice {
  serial: number;
  message: string;
  recoverable: boolean;
  receivedAt: number;
}

const SLOWED_WRITES = ["fragments audio", "samples", "écriture sur disque"];

export function micNoticeText(message: string): string {
  const lower = message.toLowerCase();
  return SLOWED_WRITES.some((words) => lower.includes(words)) ? frameTexts.micError.slowedWrites : message;
}

export function noticeOf(event: MicErrorEvent, serial: number, receivedAt: number): MicNotice {
  return { serial, message: event.message, recoverable: event.recoverable, receivedAt };
}
