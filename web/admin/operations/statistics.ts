// The statistics tab's rules: the trend series and its bars, the onboarding
// rings, the users' activity figures and the rows of the exports.

import type { CsvCell } from "../../ui/csv";
import { ONBOARDING_LABELS } from "../common/texts";
import type { AdminUser } from "../users/users";

export interface PeriodFigures {
  count?: number;
  avg_duration?: number;
}

export interface AdvancedStats {
  meetings?: { today?: PeriodFigures; week?: PeriodFigures; month?: PeriodFigures; by_day?: { date: string; count: number }[] };
  registrations?: { by_day?: { date: string; count: number }[] };
  onboarding?: {
    completion_rate?: number;
    usage_distribution?: Record<string, number>;
    status_distribution?: Record<string, number>;
    source_distribution?: Record<string, number>;
  };
  transcriptions?: { completed?: number; pending?: number };
  summaries?: { completed?: number; pending?: number };
  top_users?: { id: string | number; email?: string; full_name?: string | null; meeting_count?: number; total_duration?: number }[];
}

export interface TimeSeries {
  buckets?: { date: string; value: number }[];
  total?: number;
  window_days?: number;
}

export const TREND_METRICS = [
  { key: "meetings", label: "Meetings créés", color: "rgb(59 130 246)", suffix: "" },
  { key: "signups", label: "Inscriptions", color: "rgb(16 185 129)", suffix: "" },
  { key: "transcriptions_completed", label: "Transcriptions OK", color: "rgb(34 197 94)", suffix: "" },
  { key: "transcriptions_failed", label: "Transcriptions KO", color: "rgb(239 68 68)", suffix: "" },
  { key: "duration_minutes", label: "Minutes enregistrées", color: "rgb(168 85 247)", suffix: " min" },
] as const;
export type TrendMetric = (typeof TREND_METRICS)[number]["key"];

export const TREND_WINDOWS = [
  [7, "7 jours"],
  [30, "30 jours"],
  [90, "90 jours"],
  [180, "6 mois"],
  [365, "1 an"],
] as const;

export const SERIES_PALETTE = ["#3b82f6", "#10b981", "#f59e0b", "#ef4444", "#8b5cf6", "#ec4899", "#06b6d4", "#84cc16"] as const;

// The bar chart of a trend card: 5 units per bucket on a 100-unit-high canvas.
export const TREND_HEIGHT = 100;
export const BUCKET_WIDTH = 5;

export interface TrendBar {
  x: number;
  height: number;
}

export function trendBars(values: readonly number[]): TrendBar[] {
  const max = Math.max(1, ...values);
  return values.map((value, index) => ({
    x: index * BUCKET_WIDTH + 1.5,
    height: value === 0 ? 0.5 : Math.round((value / max) * 95),
  }));
}

// The buckets labelled under the chart: first, a third, two thirds, last.
export function axisIndices(count: number): number[] {
  if (count <= 0) return [];
  const wanted = [0, Math.floor(count / 3), Math.floor((2 * count) / 3), count - 1];
  return [...new Set(wanted)];
}

export function trendValue(value: number, suffix: string): string {
  return `${Number.isInteger(value) ? value : value.toFixed(1)}${suffix}`;
}

// "45s", "12min", "2h", "2h 5min".
export function periodDuration(seconds: number | undefined): string {
  const total = Math.max(0, Math.round(seconds ?? 0));
  if (total < 60) return `${total}s`;
  const minutes = Math.floor(total / 60);
  if (minutes < 60) return `${minutes}min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest > 0 ? `${hours}h ${rest}min` : `${hours}h`;
}

export const USAGE_LABELS: Record<string, string> = {
  meetings: "Réunions pro",
  courses: "Cours/Conférences",
  interviews: "Interviews",
  notes: "Notes perso",
  other: "Autre",
};
export const STATUS_LABELS: Record<string, string> = { student: "Étudiant", employee: "Salarié", freelance: "Indépendant", company: "Entreprise" };
export const SOURCE_LABELS: Record<string, string> = { social: "Réseaux sociaux", wordofmouth: "Bouche à oreille", search: "Google", press: "Presse", other: "Autre" };
const SECTOR_LABELS: Record<string, string> = ONBOARDING_LABELS.sector;

const labelIn = (labels: Record<string, string>, code: string | null | undefined): string => (code ? (labels[code] ?? code) : "");

export interface Slice {
  code: string;
  label: string;
  count: number;
}

// The slices of a ring, largest first. A usage key may join several codes
// with commas: its count goes to each of them.
export function ringSlices(distribution: Record<string, number> | undefined, labels: Record<string, string>, splitCodes = false): Slice[] {
  const counts = new Map<string, number>();
  for (const [key, count] of Object.entries(distribution ?? {})) {
    const codes = splitCodes
      ? key
          .split(",")
          .map((code) => code.trim())
          .filter((code) => code !== "")
      : [key];
    for (const code of codes) counts.set(code, (counts.get(code) ?? 0) + (Number.isFinite(count) ? count : 0));
  }
  return [...counts].map(([code, count]) => ({ code, label: labelIn(labels, code), count })).sort((a, b) => b.count - a.count);
}

const DAY_MS = 86_400_000;

export interface UsersActivity {
  online: number;
  active7d: number;
  active30d: number;
  meetingsPerUser: string;
}

export function usersActivity(users: readonly AdminUser[], now: number = Date.now()): UsersActivity {
  const activeWithin = (days: number) =>
    users.filter((user) => {
      const at = user.last_activity ? Date.parse(user.last_activity) : Number.NaN;
      return !Number.isNaN(at) && now - at < days * DAY_MS;
    }).length;
  const meetings = users.reduce((sum, user) => sum + (user.meeting_count ?? 0), 0);
  return {
    online: users.filter((user) => user.is_online === true).length,
    active7d: activeWithin(7),
    active30d: activeWithin(30),
    meetingsPerUser: users.length === 0 ? "0" : (meetings / users.length).toFixed(1),
  };
}

const dateTimeFormat = new Intl.DateTimeFormat("fr-FR", { dateStyle: "short", timeStyle: "short" });
const dateFormat = new Intl.DateTimeFormat("fr-FR", { dateStyle: "short" });

function frenchDate(value: string | null | undefined, withTime: boolean): string {
  if (!value) return "";
  const at = Date.parse(value);
  if (Number.isNaN(at)) return "";
  return (withTime ? dateTimeFormat : dateFormat).format(at);
}

const yesNo = (value: boolean | null | undefined): string => (value === true ? "Oui" : value === false ? "Non" : "");

// The day of a file name, "2026-12-16", in local time.
export function fileDay(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

const usagesOf = (value: string | string[] | null | undefined, separator: string): string => {
  const codes = Array.isArray(value) ? value : (value ?? "").split(",");
  return codes
    .map((code) => code.trim())
    .filter((code) => code !== "")
    .map((code) => labelIn(USAGE_LABELS, code))
    .join(separator);
};

export interface OnboardingRecipient {
  id: string | number;
  email?: string;
  full_name?: string | null;
  status?: string | null;
  usage?: string | string[] | null;
  discovery_source?: string | null;
  company_name?: string | null;
  activity_sector?: string | null;
  onboarding_completed?: boolean | null;
  created_at?: string | null;
}

export const RECIPIENT_COLUMNS = ["Email", "Nom", "Statut questionnaire", "Usages", "Source", "Entreprise", "Secteur", "Questionnaire complété", "Inscription"] as const;

export function recipientRow(user: OnboardingRecipient): CsvCell[] {
  return [
    user.email ?? "",
    user.full_name ?? "",
    labelIn(STATUS_LABELS, user.status),
    usagesOf(user.usage, " | "),
    labelIn(SOURCE_LABELS, user.discovery_source),
    user.company_name ?? "",
    labelIn(SECTOR_LABELS, user.activity_sector),
    yesNo(user.onboarding_completed) || "Non",
    frenchDate(user.created_at, true),
  ];
}

export interface ExportedUser {
  email?: string;
  full_name?: string | null;
  phone_country_code?: string | null;
  phone?: string | null;
  is_active?: boolean | null;
  email_verified?: boolean | null;
  oauth_provider?: string | null;
  transcription_provider?: string | null;
  created_at?: string | null;
  last_login?: string | null;
  onboarding_status?: string | null;
  onboarding_usage?: string | string[] | null;
  discovery_source?: string | null;
  company_name?: string | null;
  activity_sector?: string | null;
  onboarding_completed?: boolean | null;
  cgu_accepted?: boolean | null;
  cgu_accepted_at?: string | null;
  organization_name?: string | null;
  meeting_count?: number | null;
  last_meeting_date?: string | null;
}

export const USER_EXPORT_COLUMNS = [
  "Email",
  "Nom",
  "Indicatif tél",
  "Téléphone",
  "Statut",
  "Email vérifié",
  "OAuth provider",
  "Provider transcription",
  "Inscription",
  "Dernière connexion",
  "Statut questionnaire",
  "Usages",
  "Source",
  "Entreprise",
  "Secteur",
  "Onboarding complété",
  "CGU acceptées",
  "CGU acceptées le",
  "Organisation",
  "Réunions",
  "Dernière réunion",
] as const;

export function userExportRow(user: ExportedUser): CsvCell[] {
  return [
    user.email ?? "",
    user.full_name ?? "",
    user.phone_country_code ?? "",
    user.phone ?? "",
    user.is_active === false ? "Inactif" : "Actif",
    yesNo(user.email_verified),
    user.oauth_provider ?? "",
    user.transcription_provider ?? "",
    frenchDate(user.created_at, true),
    frenchDate(user.last_login, true),
    labelIn(STATUS_LABELS, user.onboarding_status),
    usagesOf(user.onboarding_usage, ", "),
    labelIn(SOURCE_LABELS, user.discovery_source),
    user.company_name ?? "",
    labelIn(SECTOR_LABELS, user.activity_sector),
    yesNo(user.onboarding_completed),
    yesNo(user.cgu_accepted),
    frenchDate(user.cgu_accepted_at, true),
    user.organization_name ?? "",
    user.meeting_count ?? 0,
    frenchDate(user.last_meeting_date, false),
  ];
}

// The landscape PDF's table: its columns, widths in millimetres, and the
// values each takes from the export row.
export const PDF_COLUMNS: readonly { title: string; width: number; cell: (user: ExportedUser) => string }[] = [
  { title: "Email", width: 55, cell: (user) => user.email ?? "" },
  { title: "Nom", width: 35, cell: (user) => user.full_name ?? "" },
  { title: "Statut", width: 18, cell: (user) => (user.is_active === false ? "Inactif" : "Actif") },
  { title: "Inscription", width: 22, cell: (user) => frenchDate(user.created_at, false) },
  { title: "Réunions", width: 18, cell: (user) => String(user.meeting_count ?? 0) },
  { title: "Onboarding", width: 22, cell: (user) => yesNo(user.onboarding_completed) },
  { title: "Source", width: 35, cell: (user) => labelIn(SOURCE_LABELS, user.discovery_source) },
];

// A cell longer than its column holds (⌊width ÷ 1.6⌋ characters) is cut to
// one character less and "…".
export function pdfCell(text: string, width: number): string {
  const room = Math.floor(width / 1.6);
  const characters = Array.from(text);
  return characters.length > room ? `${characters.slice(0, room - 1).join("")}…` : text;
}
