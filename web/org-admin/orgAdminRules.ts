// The organisation administration's pure rules: the navigation and its
// counters, the inherited look, the minutes text, the allowance card's tones
// and chips, and the usage chart's geometry.

import type { OrgQuota } from "../data/orgAdminService";
import { ancestorsOf } from "../data/treeWalk";
import { isBrandColor } from "../ui/brandColor";
import { formatNumber } from "../ui/format";
import { plural } from "../ui/plural";

// The colour the area takes when neither the organisation nor an ancestor has one.
export const THEME_PRIMARY = "#3b82f6";

// The navigation, in its order: the label, the address's part after
// "/org/{id}/admin", and the counter an entry carries.
export type NavCounter = "alerts" | "support";
export interface NavEntry {
  label: string;
  part: string;
  counter?: NavCounter;
}
export const ORG_ADMIN_NAV: readonly NavEntry[] = [
  { label: "Dashboard", part: "" },
  { label: "Organisation", part: "tree" },
  { label: "Membres", part: "members" },
  { label: "Dossiers", part: "folders" },
  { label: "Templates", part: "templates" },
  { label: "Dictionnaire", part: "dictionary" },
  { label: "Métriques", part: "analytics" },
  { label: "Alertes", part: "alerts", counter: "alerts" },
  { label: "Journal", part: "audit" },
  { label: "Support", part: "support", counter: "support" },
];

export const orgAdminBase = (orgId: string) => `/org/${encodeURIComponent(orgId)}/admin`;
export const navHref = (orgId: string, part: string) => (part ? `${orgAdminBase(orgId)}/${part}` : orgAdminBase(orgId));

const withoutTrailingSlash = (path: string) => (path.length > 1 && path.endsWith("/") ? path.slice(0, -1) : path);

// The dashboard's entry is active on its exact address only; the others on
// their address and anything below it.
export function isNavActive(pathname: string, orgId: string, part: string): boolean {
  const path = withoutTrailingSlash(pathname);
  const href = navHref(orgId, part);
  return part === "" ? path === href : path === href || path.startsWith(`${href}/`);
}

// The page the address names inside the area: "" for the dashboard.
export function pageOf(pathname: string, orgId: string): string {
  const base = orgAdminBase(orgId);
  const path = withoutTrailingSlash(pathname);
  if (!path.startsWith(base)) return "";
  return path.slice(base.length).split("/").filter(Boolean)[0] ?? "";
}

// A counter's text: nothing for 0 (or anything not a positive number), "99+" above 99.
export function counterText(count: number): string | null {
  if (!Number.isFinite(count) || count <= 0) return null;
  return count > 99 ? "99+" : String(Math.floor(count));
}

// "0 min", "45 min", "2h", "1h 30min".
export function minutesText(minutes: number): string {
  const total = Number.isFinite(minutes) ? Math.round(minutes) : 0;
  if (total <= 0) return "0 min";
  if (total < 60) return `${total} min`;
  const hours = Math.floor(total / 60);
  const rest = total % 60;
  return rest === 0 ? `${hours}h` : `${hours}h ${rest}min`;
}

// The look inherited from the ancestors.
export interface LookNode {
  id: string;
  parent_organization_id?: string | null;
  logo_url?: string | null;
  brand_color?: string | null;
}
export interface OrgLook {
  logoUrl: string | null;
  color: string;
}
export const INHERIT_STEPS = 10;

const present = (value: string | null | undefined): value is string => typeof value === "string" && value.trim() !== "";

// Whether the root's tree is worth reading: something is missing and the
// root is another organisation.
export function needsInheritance(own: { logo_url?: string | null; brand_color?: string | null }, orgId: string, rootOrgId: string | null | undefined): boolean {
  return (!present(own.logo_url) || !isBrandColor(own.brand_color)) && present(rootOrgId) && rootOrgId !== orgId;
}

// The organisation's own logo and colour, what is missing taken from the
// nearest ancestors (at most ten steps up, a cycle ending the walk), and the
// theme's colour when no one has a colour.
export function inheritedLook(own: { logo_url?: string | null; brand_color?: string | null }, orgId: string, nodes: readonly LookNode[] = []): OrgLook {
  let logoUrl = present(own.logo_url) ? own.logo_url : null;
  // A stored colour that is not a brand colour counts as none.
  let color = isBrandColor(own.brand_color) ? own.brand_color.trim() : null;
  if (logoUrl === null || color === null) {
    const byId = new Map(nodes.map((node) => [node.id, node]));
    const nearestFirst = ancestorsOf(orgId, byId, (node) => node.parent_organization_id)
      .reverse()
      .slice(0, INHERIT_STEPS);
    for (const ancestor of nearestFirst) {
      if (logoUrl === null && present(ancestor.logo_url)) logoUrl = ancestor.logo_url;
      if (color === null && isBrandColor(ancestor.brand_color)) color = ancestor.brand_color.trim();
    }
  }
  return { logoUrl, color: color ?? THEME_PRIMARY };
}

// The dashboard's periods, in days.
export const PERIODS = [7, 30, 90] as const;
export type Period = (typeof PERIODS)[number];
export const periodLabel = (days: number) => `${days}j`;

// The allowance card: what the backend says of the allowance, once it is
// known there is one.
export type Allowance = Omit<OrgQuota, "has_quota">;
export type Tone = "red" | "amber" | "green";
export interface AllowanceChip {
  tone: Tone;
  text: string;
}
export interface AllowanceView {
  tone: Tone;
  barPercent: number;
  chip: AllowanceChip | null;
  periodLine: string;
  percentText: string;
  includedText: string;
  projectionText: string;
}

const number = (value: number | null | undefined) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const oneDecimal = new Intl.NumberFormat("fr-FR", { minimumFractionDigits: 1, maximumFractionDigits: 1 });

// Red from 100 %, amber from 70 %, green below.
export function allowanceTone(percent: number): Tone {
  if (percent >= 100) return "red";
  if (percent >= 70) return "amber";
  return "green";
}

// Over the allowance the overage chip alone; else the projection's, when one is projected.
export function allowanceChip(quota: Allowance): AllowanceChip | null {
  if (quota.over_quota) return { tone: "red", text: `Dépassement +${minutesText(number(quota.overage_minutes))}` };
  const projected = number(quota.projected_overage);
  return projected > 0 ? { tone: "amber", text: `Projection +${minutesText(projected)}` } : null;
}

export function periodLine(quota: Allowance): string {
  const days = Math.max(0, Math.floor(number(quota.days_remaining)));
  const left = days > 0 ? `${days} ${plural(days, "jour")} ${plural(days, "restant")} dans la période` : "Dernier jour de la période";
  return quota.inherited && present(quota.source_org_name) ? `Hérité de ${quota.source_org_name} · ${left}` : left;
}

export function allowanceView(quota: Allowance): AllowanceView {
  const percent = number(quota.percent_used);
  return {
    tone: allowanceTone(percent),
    barPercent: Math.min(100, Math.max(0, percent)),
    chip: allowanceChip(quota),
    periodLine: periodLine(quota),
    percentText: `${oneDecimal.format(percent)}% utilisé`,
    includedText: `sur ${minutesText(number(quota.monthly_minutes_included))} inclus`,
    projectionText: `Projection fin de mois : ${minutesText(number(quota.projected_minutes_end_of_period))}`,
  };
}

// The count-up of the minutes used: an ease-out of the fourth power over 900 ms.
export const COUNT_UP_MS = 900;
export const easeOutQuart = (t: number) => 1 - Math.pow(1 - Math.min(1, Math.max(0, t)), 4);
export function countUpValue(from: number, to: number, elapsedMs: number, durationMs = COUNT_UP_MS): number {
  if (durationMs <= 0 || elapsedMs >= durationMs) return to;
  return from + (to - from) * easeOutQuart(elapsedMs / durationMs);
}

// The usage chart, on a 100 × 100 canvas: the points, the smooth line
// through them, the area under it and the points that carry a dot.
export interface ChartPoint {
  x: number;
  y: number;
}
const TOP = 6;
const HEIGHT = 88;
export const DOTS_ALL_UP_TO = 14;

export function chartPoints(minutes: readonly number[]): ChartPoint[] {
  const values = minutes.map(number);
  const max = Math.max(1, ...values);
  const last = Math.max(1, values.length - 1);
  return values.map((value, i) => ({ x: (i / last) * 100, y: TOP + HEIGHT - (value / max) * HEIGHT }));
}

const coordinate = (value: number) => String(Math.round(value * 100) / 100);
const pair = (point: ChartPoint) => `${coordinate(point.x)} ${coordinate(point.y)}`;

// A cubic segment from P1 to P2 for each pair of neighbours, with the control
// points P1 + (P2 − P0) ÷ 6 and P2 − (P3 − P1) ÷ 6 (the ends repeated).
export function chartLinePath(points: readonly ChartPoint[]): string {
  const first = points[0];
  if (first === undefined) return "";
  const at = (i: number) => points[Math.min(points.length - 1, Math.max(0, i))] ?? first;
  let path = `M ${pair(first)}`;
  for (let i = 0; i < points.length - 1; i++) {
    const [p0, p1, p2, p3] = [at(i - 1), at(i), at(i + 1), at(i + 2)];
    const c1 = { x: p1.x + (p2.x - p0.x) / 6, y: p1.y + (p2.y - p0.y) / 6 };
    const c2 = { x: p2.x - (p3.x - p1.x) / 6, y: p2.y - (p3.y - p1.y) / 6 };
    path += ` C ${pair(c1)} ${pair(c2)} ${pair(p2)}`;
  }
  return path;
}

// The line closed along the canvas's bottom.
export function chartAreaPath(points: readonly ChartPoint[]): string {
  const first = points[0];
  const last = points.at(-1);
  if (first === undefined || last === undefined) return "";
  return `${chartLinePath(points)} L ${coordinate(last.x)} 100 L ${coordinate(first.x)} 100 Z`;
}

// Every point up to 14 points, else every other one.
export function chartDotIndices(count: number): number[] {
  const step = count <= DOTS_ALL_UP_TO ? 1 : 2;
  const indices: number[] = [];
  for (let i = 0; i < count; i += step) indices.push(i);
  return indices;
}

// "2026-12-04" -> "4 déc." (the day as written, whatever the time zone).
export function chartDateText(date: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  if (!match) return date;
  return new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short" }).format(new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3])));
}

// The dashboard's figures, grouped in the French manner.
export const figureText = (value: number | null | undefined) => formatNumber(number(value));

// The podium's badge colours: gold, silver, bronze.
export const RANK_COLOURS = ["#f59e0b", "#94a3b8", "#cd7f32"] as const;
