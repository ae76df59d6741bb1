// The desktop preferences as the settings page edits them: each edit is a
// change of one or two fields, applied to a fresh read of the record so
// that what the program changed meanwhile (silencing, snoozes, declines)
// is kept.

import type { DesktopPreferences } from "../platform/commands";

export const DETECTED_APPS = [
  "Zoom",
  "Microsoft Teams",
  "Google Meet",
  "Discord",
  "Slack",
  "Webex",
  "WhatsApp",
  "RingCentral",
  "GoToMeeting",
  "Skype",
  "FaceTime",
  "Whereby",
  "Jitsi Meet",
  "Loom",
] as const;
export const AUTO_RECORD_APPS = ["Zoom", "Microsoft Teams", "Google Meet", "Webex", "GoToMeeting"] as const;
export type AutoRecordMode = "always" | "ask" | "never";
export const DEFAULT_PILL_POSITION = { x: 0.5, y: 0.93 } as const;

export type PreferenceChange = Partial<DesktopPreferences>;

export function isDetected(preferences: Pick<DesktopPreferences, "detection_whitelist">, app: string): boolean {
  const list = preferences.detection_whitelist;
  return !list || list.length === 0 || list.includes(app);
}

// A box of the detected applications checked or unchecked.
export function whitelistChange(preferences: Pick<DesktopPreferences, "detection_whitelist">, app: string, checked: boolean): PreferenceChange {
  const list = preferences.detection_whitelist;
  let next: string[];
  if (!list || list.length === 0) {
    if (checked) return { detection_whitelist: null };
    next = DETECTED_APPS.filter((name) => name !== app);
  } else if (checked) {
    next = list.includes(app) ? list : [...list, app];
  } else {
    next = list.filter((name) => name !== app);
  }
  return { detection_whitelist: next.length === 0 ? null : next };
}

export function autoRecordMode(preferences: Pick<DesktopPreferences, "auto_record_apps">, app: string): AutoRecordMode {
  const mode = preferences.auto_record_apps[app.toLowerCase()];
  return mode === "always" || mode === "never" ? mode : "ask";
}

export function autoRecordChange(preferences: Pick<DesktopPreferences, "auto_record_apps">, app: string, mode: AutoRecordMode): PreferenceChange {
  return { auto_record_apps: { ...preferences.auto_record_apps, [app.toLowerCase()]: mode } };
}

// "Toujours" (no start hour) stores null, and so does the end until chosen.
export function quietStartChange(value: string): PreferenceChange {
  return { dnd_start_hour: value === "" ? null : Number(value) };
}

export function applyChange(preferences: DesktopPreferences, change: PreferenceChange): DesktopPreferences {
  return { ...preferences, ...change };
}

// Bytes in MiB with one decimal and a point: 3,250,000 → "3.1".
export const mebibytes = (bytes: number): string => (bytes / 1_048_576).toFixed(1);

export interface QueueSummary {
  pending_count?: number;
  failed_count?: number;
  failed_bytes?: number;
  failed_ttl_days?: number;
}

const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function queueSummaryLine(summary: QueueSummary): string {
  const failed = count(summary.failed_count);
  const days = String(count(summary.failed_ttl_days));
  let line = failed > 0 ? `${String(failed)} fichier(s) — ${mebibytes(count(summary.failed_bytes))} Mo. Purge auto après ${days} jours.` : `Aucun échec en attente. Purge auto après ${days} jours.`;
  const pending = count(summary.pending_count);
  if (pending > 0) line += ` ${String(pending)} en attente d'upload.`;
  return line;
}

export const clamp01 = (value: number): number => (Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0);

// A key during the shortcut's capture: the code to store, the end of the
// capture, or nothing (the capture goes on).
export function captureKey(event: { key: string; code: string }): { store: string } | "cancel" | null {
  if (event.key === "Escape") return "cancel";
  return /^Key[A-Z]$/.test(event.code) ? { store: event.code } : null;
}

export const shortcutLetter = (key: string | null | undefined): string => (key && /^Key[A-Z]$/.test(key) ? key.slice(3) : "G");

// The log file's name: "vantrel-logs-2026-03-02-10-15-00.txt".
export const logFileName = (now: Date): string => `vantrel-logs-${now.toISOString().slice(0, 19).replace(/[:T]/g, "-")}.txt`;
