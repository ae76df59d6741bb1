// The operators' tabs' rules: the live log's lines, the health runs, the
// providers' figures, the audio funnel and the ages of orphans and audit
// events.

export interface LogEntry {
  timestamp?: string;
  level?: string;
  logger?: string;
  message?: string;
  file?: string;
  request_id?: string;
  user_id?: string;
  route?: string;
  exception?: string;
}

export interface LogsReply {
  logs?: LogEntry[];
  stats?: { total?: number; counts?: Record<string, number>; alerts_total?: number };
}

export const LOGS_LIMIT = 300;
export const LOGS_REFRESH_MS = 10_000;
export const LOG_LEVELS = ["DEBUG", "INFO", "WARNING", "ERROR"] as const;
const MESSAGE_ROOM = 120;

// "app.services.audio.upload" -> "audio.upload".
export function shortLogger(name: string | undefined): string {
  const parts = (name ?? "").split(".");
  return parts.length > 2 ? parts.slice(-2).join(".") : (name ?? "");
}

export function shortMessage(message: string | undefined): string {
  const text = message ?? "";
  return text.length > MESSAGE_ROOM ? `${text.slice(0, MESSAGE_ROOM)}...` : text;
}

const present = (value: string | undefined): value is string => value !== undefined && value !== "" && value !== "-";

export const hasLogDetails = (entry: LogEntry): boolean => present(entry.exception) || present(entry.route) || present(entry.user_id);

// A key per line that stays with the line from one read to the next (its
// place moves as new lines come in); identical lines are told apart by
// their rank among themselves.
export function logKeys(entries: readonly LogEntry[]): string[] {
  const seen = new Map<string, number>();
  return entries.map((entry) => {
    const base = [entry.timestamp, entry.level, entry.logger, entry.request_id, entry.message].map((part) => part ?? "").join("|");
    const rank = seen.get(base) ?? 0;
    seen.set(base, rank + 1);
    return rank === 0 ? base : `${base}#${rank}`;
  });
}

export interface LogFilter {
  level: string;
  alertsOnly: boolean;
  search: string;
}

// Ticking "alerts only" shows warnings and above.
export function withAlertsOnly(filter: LogFilter, on: boolean): LogFilter {
  return on ? { ...filter, alertsOnly: true, level: "WARNING" } : { ...filter, alertsOnly: false };
}

export function logsPath(filter: LogFilter): string {
  const query = new URLSearchParams({ limit: String(LOGS_LIMIT), level: filter.level });
  const search = filter.search.trim();
  if (search !== "") query.set("search", search);
  if (filter.alertsOnly) query.set("alerts_only", "true");
  return `/admin/logs?${query.toString()}`;
}

export function logBadges(stats: LogsReply["stats"]): { total: number; alerts: number; alertsTotal: number; errors: number } {
  const counts = stats?.counts ?? {};
  const count = (level: string) => counts[level] ?? 0;
  return {
    total: stats?.total ?? 0,
    alerts: count("WARNING") + count("ERROR") + count("CRITICAL"),
    alertsTotal: stats?.alerts_total ?? 0,
    errors: count("ERROR"),
  };
}

export interface ProviderHealth {
  id: string;
  name?: string;
  status?: string;
  error_rate_pct?: number | null;
  errors?: number;
  successes?: number;
  total?: number;
  available?: boolean;
  top_error_codes?: { code: string; count: number }[];
}

export interface ProvidersReply {
  timestamp?: string;
  window_minutes?: number;
  cross_provider_fallbacks?: number;
  providers?: ProviderHealth[];
}

export const PROVIDER_WINDOWS = [
  [15, "15 min"],
  [60, "1 h"],
  [360, "6 h"],
  [1440, "24 h"],
] as const;
export const PROVIDERS_REFRESH_MS = 60_000;

type StatusLook = { label: string; tone: "green" | "amber" | "red" | "grey" };
const UP: StatusLook = { label: "OK", tone: "green" };

export const PROVIDER_STATUSES: Record<string, StatusLook> = {
  up: UP,
  degraded_warning: { label: "Dégradé", tone: "amber" },
  degraded_critical: { label: "Critique", tone: "red" },
  unavailable: { label: "Indisponible", tone: "grey" },
};

export const providerStatus = (status: string | undefined): StatusLook => PROVIDER_STATUSES[status ?? ""] ?? UP;

export function errorRate(rate: number | null | undefined): string {
  return rate === null || rate === undefined || !Number.isFinite(rate) ? "—" : `${rate}%`;
}

export interface FunnelRow {
  recording_client?: string | null;
  lifecycle_state?: string;
  count?: number;
}

export interface FunnelLine {
  platform: string;
  total: number;
  running: number;
  created: number;
  failed: number;
  lost: number;
}

// The funnel summed per recording client, largest first, then the total.
export function funnelLines(rows: readonly FunnelRow[]): FunnelLine[] {
  const lines = new Map<string, FunnelLine>();
  const empty = (platform: string): FunnelLine => ({ platform, total: 0, running: 0, created: 0, failed: 0, lost: 0 });
  for (const row of rows) {
    const platform = row.recording_client || "unknown";
    const line = lines.get(platform) ?? empty(platform);
    const count = row.count ?? 0;
    line.total += count;
    const state = row.lifecycle_state ?? "";
    if (state === "started" || state === "chunking") line.running += count;
    else if (state === "finalized" || state === "auto_finalized") line.created += count;
    else if (state === "finalize_failed") line.failed += count;
    else if (state === "lost") line.lost += count;
    lines.set(platform, line);
  }
  const sorted = [...lines.values()].sort((a, b) => b.total - a.total);
  const total = sorted.reduce(
    (sum, line) => ({ ...sum, total: sum.total + line.total, running: sum.running + line.running, created: sum.created + line.created, failed: sum.failed + line.failed, lost: sum.lost + line.lost }),
    empty("Total"),
  );
  return [...sorted, total];
}

// An orphan session's age: "59 min", "2 h".
export function sessionAge(minutes: number): string {
  return minutes < 60 ? `${Math.round(minutes)} min` : `${Math.round(minutes / 60)} h`;
}

// An orphaned file's age: "24h" under a day, else "2j"; "—" when unknown.
export function fileAge(hours: number | null | undefined): string {
  if (hours === null || hours === undefined || !Number.isFinite(hours) || hours < 0) return "—";
  return hours < 24 ? `${Math.round(hours)}h` : `${Math.floor(hours / 24)}j`;
}

const auditDate = new Intl.DateTimeFormat("fr-FR", { dateStyle: "short" });

// An audit event's age: "à l'instant", "il y a 12 min", "il y a 1h",
// "il y a 3j", else its date.
export function auditAge(occurredAt: string, now: number = Date.now()): string {
  const at = Date.parse(occurredAt);
  if (Number.isNaN(at)) return "—";
  const minutes = Math.floor((now - at) / 60_000);
  if (minutes < 1) return "à l'instant";
  if (minutes < 60) return `il y a ${minutes} min`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `il y a ${hours}h`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `il y a ${days}j`;
  return auditDate.format(at);
}

export interface HealthRun {
  overall_status?: string;
  score?: number;
  suite?: string;
  duration_ms?: number;
  started_at?: string;
  counts?: Record<string, number>;
  checks?: { name?: string; category?: string; status?: string; latency_ms?: number; message?: string; details?: Record<string, unknown> }[];
}

export const HEALTH_HISTORY = 5;

// A reply without its checks is no result: the caller keeps what it had.
export function healthResult(reply: unknown): HealthRun | null {
  if (typeof reply !== "object" || reply === null || !("checks" in reply) || !Array.isArray(reply.checks)) return null;
  return reply as HealthRun;
}

// The kept results, newest first, five at most.
export const keepHealth = (history: readonly HealthRun[], run: HealthRun): HealthRun[] => [run, ...history].slice(0, HEALTH_HISTORY);

// "2026-12-16T10:00:00" is a UTC time also without its "Z".
export function utcTime(value: string | undefined): number | null {
  if (!value) return null;
  const text = /(Z|[+-]\d\d:?\d\d)$/i.test(value) ? value : `${value}Z`;
  const at = Date.parse(text);
  return Number.isNaN(at) ? null : at;
}

export interface OrphanSession {
  user_id?: string | number;
  session_id: string;
  recording_session_id?: string | null;
  age_minutes?: number;
  reason_label?: string;
  chunk_count?: number;
  total_size_mb?: number;
  lock_present?: boolean;
}

export interface OrphanedFile {
  path: string;
  filename?: string;
  user_id?: string | number | null;
  user_name?: string | null;
  user_email?: string | null;
  size_mb?: number;
  age_hours?: number | null;
  last_modified?: string | null;
}

export const FILE_AGE_CHOICES = [
  [24, "24h"],
  [72, "3j"],
  [168, "7j"],
  [720, "30j"],
] as const;

// The title of a restored file: its name without the last extension, with
// blanks for underscores.
export function restoredTitle(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return (dot > 0 ? fileName.slice(0, dot) : fileName).replace(/_/g, " ");
}

export interface AuditEvent {
  id: string | number;
  occurred_at: string;
  severity?: string;
  actor_user_id?: string | number | null;
  actor_email?: string | null;
  actor_role?: string | null;
  event_type?: string;
  target_type?: string | null;
  target_id?: string | number | null;
  target_label?: string | null;
  ip_address?: string | null;
}

export const AUDIT_PAGE = 50;
// The windows of a history list (the audit log's and the all-meetings
// tab's) as the choices of its select: days, or "all" for the whole history.
export const HISTORY_WINDOWS = [
  [7, "7 jours"],
  [30, "30 jours"],
  [90, "90 jours"],
  ["all", "Tout"],
] as const;
export const windowChoice = (days: number | null) => days ?? "all";
export const windowDays = (choice: string): number | null => (choice === "all" ? null : Number(choice));
export const AUDIT_SEVERITIES = [
  ["all", "Toutes"],
  ["info", "Info"],
  ["warning", "Warning"],
  ["critical", "Critique"],
] as const;

export function auditPath(days: number | null, severity: string, eventType: string, page: number): string {
  const query = new URLSearchParams({ limit: String(AUDIT_PAGE), offset: String(page * AUDIT_PAGE) });
  if (days !== null) query.set("days", String(days));
  if (severity !== "all") query.set("severity", severity);
  if (eventType !== "") query.set("event_type", eventType);
  return `/admin/audit?${query.toString()}`;
}

// The rows of the page that match the text: actor e-mail, target label or
// event type, whatever the case.
export function auditMatches(event: AuditEvent, text: string): boolean {
  const wanted = text.trim().toLowerCase();
  if (wanted === "") return true;
  return [event.actor_email, event.target_label, event.event_type].some((value) => (value ?? "").toLowerCase().includes(wanted));
}
