// The overview block's figures: the alert lines, the seven-day series and
// the duration text.

import { formatNumber } from "../../ui/format";

export interface OverviewStats {
  users?: { total?: number; online?: number; active_7d?: number };
  meetings?: { total?: number; total_duration?: number };
  transcriptions?: { completed?: number; pending?: number; failed?: number };
}

export interface DayCount {
  date: string;
  count: number;
}

export interface AlertLine {
  tone: "critical" | "warning" | "info";
  text: string;
  // The link to the queue tab, when the line has one.
  link?: string;
}

export const PENDING_WARNING_ABOVE = 10;

export function overviewAlerts(stats: OverviewStats | null): AlertLine[] {
  if (!stats) return [];
  const lines: AlertLine[] = [];
  const failed = stats.transcriptions?.failed ?? 0;
  const pending = stats.transcriptions?.pending ?? 0;
  if (failed > 0) lines.push({ tone: "critical", text: `${failed} transcription${failed > 1 ? "s" : ""} en erreur — vérifier providers`, link: "Voir" });
  if (pending > PENDING_WARNING_ABOVE) lines.push({ tone: "warning", text: `${pending} transcriptions en file d'attente`, link: "Queue" });
  if (stats.users?.online === 0) lines.push({ tone: "info", text: "Aucun utilisateur en ligne actuellement" });
  return lines;
}

// Registrations and meetings merged by date (a date missing on one side
// counts 0 there), in date order, the last seven dates.
export function lastSevenDays(registrations: readonly DayCount[], meetings: readonly DayCount[]): { date: string; registrations: number; meetings: number }[] {
  const days = new Map<string, { date: string; registrations: number; meetings: number }>();
  const day = (date: string) => {
    let entry = days.get(date);
    if (!entry) {
      entry = { date, registrations: 0, meetings: 0 };
      days.set(date, entry);
    }
    return entry;
  };
  for (const { date, count } of registrations) day(date).registrations += count;
  for (const { date, count } of meetings) day(date).meetings += count;
  return [...days.values()].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0)).slice(-7);
}

// Seconds as "{h}h {m}min" or "{m}min"; nothing as "0h".
export function overviewDuration(seconds: number | null | undefined): string {
  if (!seconds) return "0h";
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  return hours > 0 ? `${formatNumber(hours)}h ${minutes}min` : `${minutes}min`;
}

// The Notion run's progress in percent.
export const runPercent = (processed: number, total: number): number => Math.round((processed / Math.max(1, total)) * 100);

export const MAX_SHOWN_RUN_ERRORS = 50;
