// The back office's organisation screens without React: the tree as a
// forest (a node whose parent is missing, and every node of a cycle, starts
// a tree of its own), the search that keeps the ancestors, and the monthly
// allowance's hours. The texts of the rows and figures are in texts.ts.

import { ancestorsOf, isTreeTop } from "../../data/treeWalk";
import { indexAdminOrgChildren, type CrossOrgMembership, type OrgTreeNode } from "../../data/organizationService";

const frenchOrder = new Intl.Collator("fr");
const byName = (a: OrgTreeNode, b: OrgTreeNode) => frenchOrder.compare(a.name, b.name);
const parentLink = (node: OrgTreeNode) => node.parent_organization_id;

export interface OrgForest {
  byId: ReadonlyMap<string, OrgTreeNode>;
  roots: readonly OrgTreeNode[];
  // Each node's children in the forest, in French name order.
  children: ReadonlyMap<string, readonly OrgTreeNode[]>;
  // The parent of each node that is not a root.
  parentOf: ReadonlyMap<string, string>;
  // 0 for a root.
  depthOf: ReadonlyMap<string, number>;
}

// The nodes as a forest: every node appears once, under its parent unless
// it starts a tree of its own.
export function assembleOrgForest(nodes: readonly OrgTreeNode[]): OrgForest {
  const byId = new Map<string, OrgTreeNode>();
  for (const node of nodes) if (!byId.has(node.id)) byId.set(node.id, node);
  const unique = [...byId.values()];
  const tops = new Set(unique.filter((node) => isTreeTop(node.id, byId, parentLink)).map((node) => node.id));
  const index = indexAdminOrgChildren(unique);
  const children = new Map<string, OrgTreeNode[]>();
  const parentOf = new Map<string, string>();
  for (const [parent, list] of index) {
    const kept = list.filter((child) => !tops.has(child.id));
    if (kept.length === 0) continue;
    children.set(parent, kept);
    for (const child of kept) parentOf.set(child.id, parent);
  }
  const roots = unique.filter((node) => tops.has(node.id)).sort(byName);
  const depthOf = new Map<string, number>();
  let level = roots.map((node) => node.id);
  for (let depth = 0; level.length > 0; depth += 1) {
    const next: string[] = [];
    for (const id of level) {
      if (depthOf.has(id)) continue;
      depthOf.set(id, depth);
      for (const child of children.get(id) ?? []) next.push(child.id);
    }
    level = next;
  }
  return { byId, roots, children, parentOf, depthOf };
}

// A node's ancestors in the forest, root first.
export function forestAncestors(forest: OrgForest, id: string): OrgTreeNode[] {
  return ancestorsOf(id, forest.byId, (node) => forest.parentOf.get(node.id));
}

export function matchesOrgSearch(node: OrgTreeNode, text: string): boolean {
  const wanted = text.trim().toLocaleLowerCase("fr");
  if (wanted === "") return true;
  return [node.name, node.organization_code, node.description].some((value) => typeof value === "string" && value.toLocaleLowerCase("fr").includes(wanted));
}

// The ids a search keeps: the matching nodes and their ancestors.
export function searchKept(forest: OrgForest, text: string): Set<string> {
  const kept = new Set<string>();
  for (const node of forest.byId.values()) {
    if (!matchesOrgSearch(node, text)) continue;
    kept.add(node.id);
    for (const above of forestAncestors(forest, node.id)) kept.add(above.id);
  }
  return kept;
}

export interface OrgRow {
  node: OrgTreeNode;
  depth: number;
  hasChildren: boolean;
  expanded: boolean;
}

// The rows shown, in tree order: without a search, the children of the
// expanded nodes; with one, every kept node, all expanded.
export function visibleOrgRows(forest: OrgForest, expanded: ReadonlySet<string>, search: string): OrgRow[] {
  const searching = search.trim() !== "";
  const kept = searching ? searchKept(forest, search) : null;
  const rows: OrgRow[] = [];
  const seen = new Set<string>();
  const stack: { node: OrgTreeNode; depth: number }[] = [...forest.roots].reverse().map((node) => ({ node, depth: 0 }));
  while (stack.length > 0) {
    const { node, depth } = stack.pop() as { node: OrgTreeNode; depth: number };
    if (seen.has(node.id) || (kept && !kept.has(node.id))) continue;
    seen.add(node.id);
    const children = (forest.children.get(node.id) ?? []).filter((child) => !kept || kept.has(child.id));
    const open = searching || expanded.has(node.id);
    rows.push({ node, depth, hasChildren: children.length > 0, expanded: open });
    if (open) for (const child of [...children].reverse()) stack.push({ node: child, depth: depth + 1 });
  }
  return rows;
}

// A node's descendants with their level below it (1 for a child), in
// tree order.
export function descendantRows(forest: OrgForest, id: string): { node: OrgTreeNode; level: number }[] {
  const rows: { node: OrgTreeNode; level: number }[] = [];
  const seen = new Set<string>([id]);
  const stack = [...(forest.children.get(id) ?? [])].reverse().map((node) => ({ node, level: 1 }));
  while (stack.length > 0) {
    const { node, level } = stack.pop() as { node: OrgTreeNode; level: number };
    if (seen.has(node.id)) continue;
    seen.add(node.id);
    rows.push({ node, level });
    for (const child of [...(forest.children.get(node.id) ?? [])].reverse()) stack.push({ node: child, level: level + 1 });
  }
  return rows;
}

export const rowIndent = (depth: number) => 16 + 20 * depth;

// "0 min", "{m} min", "{h}h" or "{h}h {m}min".
export function formatOrgMinutes(value: number | null | undefined): string {
  const minutes = Math.round(Number(value) || 0);
  if (minutes <= 0) return "0 min";
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${hours}h` : `${hours}h ${rest}min`;
}

const shortDate = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", year: "numeric" });

// "il y a {m} min", "il y a {h}h", "il y a {d}j", else the date.
export function formatActivityAge(at: string, now: number = Date.now()): string {
  const then = Date.parse(at);
  if (Number.isNaN(then)) return "";
  const minutes = Math.round((now - then) / 60_000);
  if (minutes < 60) return `il y a ${Math.max(1, minutes)} min`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `il y a ${hours}h`;
  const days = Math.round(hours / 24);
  if (days < 31) return `il y a ${days}j`;
  return shortDate.format(then);
}

export const QUOTA_HOURS_MAX = 100_000;

// The allowance's hours as typed ("2,5" or "2.5") in minutes; null for
// anything that is not a number from 0 to 100,000.
export function parseQuotaHours(text: string): number | null {
  const normalised = text.trim().replace(",", ".");
  if (!/^\d+(\.\d+)?$|^\.\d+$/.test(normalised)) return null;
  const hours = Number(normalised);
  if (!Number.isFinite(hours) || hours < 0 || hours > QUOTA_HOURS_MAX) return null;
  return Math.round(hours * 60);
}

// The field's first value: the stored minutes in hours with one decimal,
// written with a comma; empty for none.
export function quotaHoursField(minutes: number | null | undefined): string {
  if (!minutes) return "";
  return String(Math.round((minutes / 60) * 10) / 10).replace(".", ",");
}

export function topConsumers(nodes: readonly OrgTreeNode[]): OrgTreeNode[] {
  return nodes
    .filter((node) => (node.minutes_30d ?? 0) > 0)
    .sort((a, b) => (b.minutes_30d ?? 0) - (a.minutes_30d ?? 0) || byName(a, b))
    .slice(0, 10);
}

export const orphanOrgs = (nodes: readonly OrgTreeNode[]) => nodes.filter((node) => node.has_admin === false);

// The memberships a filter shows: at most 100 matches; without a filter
// the first 50 and how many more there are.
export function filterMemberships(memberships: readonly CrossOrgMembership[], filter: string): { shown: CrossOrgMembership[]; more: number } {
  const wanted = filter.trim().toLocaleLowerCase("fr");
  if (wanted === "") return { shown: memberships.slice(0, 50), more: Math.max(0, memberships.length - 50) };
  const hits = memberships.filter((row) => [row.email, row.full_name, row.organization_name].some((value) => typeof value === "string" && value.toLocaleLowerCase("fr").includes(wanted)));
  return { shown: hits.slice(0, 100), more: 0 };
}

export type UsageTone = "red" | "amber" | "green";

// The 30-day bar: its width against the largest (at least 1) and its tone.
export function usageBar(minutes: number, largest: number): { width: number; tone: UsageTone } {
  const width = Math.round((Math.max(0, minutes) / Math.max(1, largest)) * 100);
  return { width, tone: width > 80 ? "red" : width > 50 ? "amber" : "green" };
}

export const DEFAULT_BRAND = "#3b82f6";

export const LOGO_MAX_BYTES = 5 * 1024 * 1024;

// Why a chosen logo is refused, or null: an image of at most 5 MiB.
export function logoProblem(file: { type: string; size: number }, tooLarge: string): string | null {
  if (!file.type.startsWith("image/")) return "Le fichier doit être une image";
  return file.size > LOGO_MAX_BYTES ? tooLarge : null;
}

// The card view's order: by depth, then by name.
export function byDepthThenName(forest: OrgForest): OrgTreeNode[] {
  const depth = (node: OrgTreeNode) => forest.depthOf.get(node.id) ?? 0;
  return [...forest.byId.values()].sort((a, b) => depth(a) - depth(b) || byName(a, b));
}

export const orgRecordPath = (id: string) => `/admin/organizations/${encodeURIComponent(id)}`;

interface UserLike {
  id: string | number;
  email?: string;
  full_name?: string | null;
}

// The users that are not members and match the search (name or e-mail,
// any case), at most `cap`.
export function memberCandidates<T extends UserLike>(users: readonly T[], memberIds: ReadonlySet<string>, search: string, cap: number): T[] {
  const wanted = search.trim().toLocaleLowerCase("fr");
  const found: T[] = [];
  for (const user of users) {
    if (found.length >= cap) break;
    if (memberIds.has(String(user.id))) continue;
    if (wanted !== "" && ![user.email, user.full_name].some((value) => typeof value === "string" && value.toLocaleLowerCase("fr").includes(wanted))) continue;
    found.push(user);
  }
  return found;
}

export const CARD_CANDIDATES_MAX = 500;
