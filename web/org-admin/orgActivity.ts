// How the organisation's metrics and alerts read: the metric choices and
// their figures, where the chart puts its points and date labels, the alert
// labels, filters and counters, and the age of an event.

import { formatDate, formatDayMonth, formatNumber } from "../ui/format";

// ---- metrics -------------------------------------------------------------

export type MetricKey = "minutes" | "meetings" | "new_members" | "failures";

export interface MetricInfo {
  key: MetricKey;
  // The toggle's text, the chart's title and the unit after each figure.
  toggle: string;
  label: string;
  unit: string;
}

export const METRICS: readonly MetricInfo[] = [
  { key: "minutes", toggle: "Minutes", label: "Minutes", unit: "min" },
  { key: "meetings", toggle: "Réunions", label: "Réunions", unit: "" },
  { key: "new_members", toggle: "Nouveaux", label: "Nouveaux membres", unit: "" },
  { key: "failures", toggle: "Échecs", label: "Échecs", unit: "" },
];

const MINUTES: MetricInfo = { key: "minutes", toggle: "Minutes", label: "Minutes", unit: "min" };

export const metricInfo = (key: MetricKey): MetricInfo => METRICS.find((entry) => entry.key === key) ?? MINUTES;

export const PERIODS = [7, 30, 90] as const;
export type PeriodDays = (typeof PERIODS)[number];

export const PRIMARY_COLOUR = "#3b82f6";

export function metricColour(metric: MetricKey): string {
  if (metric === "failures") return "#ef4444";
  if (metric === "new_members") return "#10b981";
  return PRIMARY_COLOUR;
}

export interface MetricPoint {
  date: string;
  value: number;
}

const numberOf = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

// The points of a reply, each value a finite number.
export function metricPoints(reply: unknown): MetricPoint[] {
  if (!Array.isArray(reply)) return [];
  return reply
    .filter((point): point is Record<string, unknown> => typeof point === "object" && point !== null)
    .map((point) => ({ date: typeof point.date === "string" ? point.date : "", value: numberOf(point.value) }));
}

export interface MetricFigures {
  total: number;
  average: number;
  today: number;
}

export function metricFigures(points: readonly MetricPoint[]): MetricFigures {
  const total = points.reduce((sum, point) => sum + point.value, 0);
  return { total, average: points.length === 0 ? 0 : Math.round(total / points.length), today: points.at(-1)?.value ?? 0 };
}

// "1 240 min" for minutes, "42" for the others.
export const withUnit = (value: number, unit: string): string => (unit ? `${formatNumber(value)} ${unit}` : formatNumber(value));

// The points that carry a date label: every ⌊n ÷ 5⌋-th (every point when
// there are fewer than ten) and the last.
export function chartLabelIndices(count: number): number[] {
  if (count <= 0) return [];
  const step = Math.max(1, Math.floor(count / 5));
  const indices: number[] = [];
  for (let index = 0; index < count; index += step) indices.push(index);
  if (indices.at(-1) !== count - 1) indices.push(count - 1);
  return indices;
}

export const CHART = { width: 800, height: 220, top: 16, right: 24, bottom: 28, left: 40 } as const;

export const chartMax = (points: readonly MetricPoint[]): number => Math.max(1, ...points.map((point) => point.value));

// Where each point sits on the chart: evenly spaced from left to right, the
// largest value at the top of the drawing area.
export function chartCoordinates(points: readonly MetricPoint[]): { x: number; y: number }[] {
  const innerWidth = CHART.width - CHART.left - CHART.right;
  const innerHeight = CHART.height - CHART.top - CHART.bottom;
  const max = chartMax(points);
  const span = Math.max(1, points.length - 1);
  return points.map((point, index) => ({
    x: CHART.left + (index / span) * innerWidth,
    y: CHART.top + innerHeight - (point.value / max) * innerHeight,
  }));
}

export const GRID_FRACTIONS = [0, 0.25, 0.5, 0.75, 1] as const;

export const gridLabel = (max: number, fraction: number): number => Math.round(max * fraction);

// A calendar day ("2026-03-04") is that day where the user is, not at
// midnight UTC.
function dayOf(text: string): Date | null {
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (day) return new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3]));
  const at = Date.parse(text);
  return Number.isNaN(at) ? null : new Date(at);
}

// "4 mars".
export function chartDateLabel(text: string): string {
  const day = dayOf(text);
  return day ? formatDayMonth(day) : text;
}

// ---- ages ----------------------------------------------------------------

// "à l'instant", "il y a {n} min", "il y a {n}h", "il y a {n}j" under the
// given number of days, else the date.
export function activityAge(text: unknown, dayLimit: number, now: number = Date.now()): string {
  const at = typeof text === "string" ? Date.parse(text) : Number.NaN;
  if (Number.isNaN(at)) return "—";
  const elapsed = Math.max(0, now - at);
  if (elapsed < 60_000) return "à l'instant";
  if (elapsed < 3_600_000) return `il y a ${Math.round(elapsed / 60_000)} min`;
  if (elapsed < 86_400_000) return `il y a ${Math.round(elapsed / 3_600_000)}h`;
  if (elapsed < dayLimit * 86_400_000) return `il y a ${Math.round(elapsed / 86_400_000)}j`;
  return formatDate(at);
}

// ---- alerts --------------------------------------------------------------

export type Severity = "error" | "warning" | "info";

export interface AlertView {
  id: string;
  live: boolean;
  isRead: boolean;
  severity: Severity;
  type: string;
  title: string;
  message: string;
  occurredAt: string;
  userEmail: string;
  userName: string;
  userPicture: string | null;
  orgName: string;
}

const textOf = (value: unknown): string => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");

const severityOf = (value: unknown): Severity => (value === "error" || value === "warning" ? value : "info");

// One alert of the reply as the page shows it. Only a persisted alert can be
// read or unread; anything else counts as live.
export function alertView(alert: Record<string, unknown>): AlertView {
  const meta = (typeof alert.meta === "object" && alert.meta !== null ? alert.meta : typeof alert.metadata === "object" && alert.metadata !== null ? alert.metadata : {}) as Record<string, unknown>;
  return {
    id: textOf(alert.id),
    live: alert.source !== "persisted",
    isRead: alert.is_read === true,
    severity: severityOf(alert.severity),
    type: textOf(alert.type),
    title: textOf(alert.title),
    message: textOf(alert.message),
    occurredAt: textOf(alert.occurred_at),
    userEmail: textOf(meta.user_email),
    userName: textOf(meta.user_full_name),
    userPicture: textOf(meta.user_profile_picture_url) || null,
    orgName: textOf(meta.org_name),
  };
}

export const isUnread = (alert: AlertView): boolean => !alert.live && !alert.isRead;

export const ALERT_TYPE_LABELS: Readonly<Record<string, string>> = {
  transcription_failed: "Transcription échouée",
  transcription_stalled: "Transcription bloquée",
  member_joined: "Nouveau membre",
  member_left: "Membre retiré",
  quota_warning: "Pack à 80%",
  quota_exceeded: "Pack dépassé",
};

export const alertTypeLabel = (type: string): string => ALERT_TYPE_LABELS[type] ?? type;

export type SeverityFilter = "all" | Severity;
export type TypeFilter = "all" | "failures" | "members" | "quotas";

export const SEVERITY_FILTERS: readonly { key: SeverityFilter; label: string }[] = [
  { key: "all", label: "Toutes" },
  { key: "error", label: "Erreurs" },
  { key: "warning", label: "Avertissements" },
  { key: "info", label: "Infos" },
];

// Each type filter covers exactly one alert type.
export const TYPE_FILTERS: readonly { key: TypeFilter; label: string; type: string | null }[] = [
  { key: "all", label: "Tous types", type: null },
  { key: "failures", label: "Échecs", type: "transcription_failed" },
  { key: "members", label: "Membres", type: "member_joined" },
  { key: "quotas", label: "Quotas", type: "quota_warning" },
];

export interface AlertFilters {
  severity: SeverityFilter;
  type: TypeFilter;
  unreadOnly: boolean;
}

export function filterAlerts(alerts: readonly AlertView[], filters: AlertFilters): AlertView[] {
  const type = TYPE_FILTERS.find((entry) => entry.key === filters.type)?.type ?? null;
  return alerts.filter(
    (alert) => (filters.severity === "all" || alert.severity === filters.severity) && (type === null || alert.type === type) && !(filters.unreadOnly && !alert.live && alert.isRead),
  );
}

export function alertCounts(alerts: readonly AlertView[]): Record<Severity, number> {
  const counts: Record<Severity, number> = { error: 0, warning: 0, info: 0 };
  for (const alert of alerts) counts[alert.severity] += 1;
  return counts;
}

// The icon of an alert: its type's for member and quota alerts, else its
// severity's.
export function alertIcon(alert: AlertView): string {
  if (alert.type === "member_joined") return "👤";
  if (alert.type === "member_left") return "👋";
  if (alert.type.startsWith("quota_")) return "⏱️";
  if (alert.severity === "error") return "⛔";
  if (alert.severity === "warning") return "⚠️";
  return "ℹ️";
}
