// The organisation tree page's rules: the forest drawn from the backend's
// list of nodes, the search that keeps the ancestors of what it finds, the
// move rule, the look a node inherits and the creation and edit checks.
// Every walk up the tree goes through the visited-set helper, so a cycle in
// the backend's answer never loops.

import type { OrgTreeNode } from "../data/orgAdminService";
import { ancestorsOf, isTreeTop } from "../data/treeWalk";
import { isBrandColor } from "../ui/brandColor";
import { plural } from "../ui/plural";

export type { OrgTreeNode };

const frenchOrder = new Intl.Collator("fr");

export const nodeName = (node: OrgTreeNode): string => (typeof node.name === "string" ? node.name : "");
const textField = (node: OrgTreeNode, field: string): string => {
  const value = node[field];
  return typeof value === "string" ? value : "";
};
const numberField = (node: OrgTreeNode, field: string): number => {
  const value = node[field];
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
};
export const nodeCode = (node: OrgTreeNode): string => textField(node, "organization_code");
export const nodeDescription = (node: OrgTreeNode): string => textField(node, "description");
export const nodeMembers = (node: OrgTreeNode): number => numberField(node, "member_count");
export const nodeMinutes = (node: OrgTreeNode): number => numberField(node, "minutes_30d");
export const nodeMeetings = (node: OrgTreeNode): number => numberField(node, "meeting_count_30d");
export const nodeFolders = (node: OrgTreeNode): number => numberField(node, "folder_count");
export const nodeTemplates = (node: OrgTreeNode): number => numberField(node, "template_count");

const parentOf = (node: OrgTreeNode) => node.parent_organization_id;
const byName = (a: OrgTreeNode, b: OrgTreeNode) => frenchOrder.compare(nodeName(a), nodeName(b));

export interface OrgForest {
  byId: ReadonlyMap<string, OrgTreeNode>;
  // The nodes drawn at the top: no parent, a parent missing from the list,
  // or a place on a cycle. The node of depth 0 comes first, then by name.
  roots: OrgTreeNode[];
  // Parent id -> its drawn children, by name.
  children: ReadonlyMap<string, OrgTreeNode[]>;
  // Drawn level of each node (0 for the roots).
  level: ReadonlyMap<string, number>;
  // The root of the drawing: the node of depth 0, else the first root.
  mainRootId: string | null;
}

export function buildForest(nodes: readonly OrgTreeNode[]): OrgForest {
  const byId = new Map<string, OrgTreeNode>();
  for (const node of nodes) if (!byId.has(node.id)) byId.set(node.id, node);
  const roots: OrgTreeNode[] = [];
  const children = new Map<string, OrgTreeNode[]>();
  for (const node of byId.values()) {
    if (isTreeTop(node.id, byId, parentOf)) {
      roots.push(node);
      continue;
    }
    const parent = String(node.parent_organization_id);
    const siblings = children.get(parent);
    if (siblings) siblings.push(node);
    else children.set(parent, [node]);
  }
  for (const siblings of children.values()) siblings.sort(byName);
  roots.sort((a, b) => Number(b.depth === 0) - Number(a.depth === 0) || byName(a, b));
  const level = new Map<string, number>();
  for (const root of roots) {
    const stack: [OrgTreeNode, number][] = [[root, 0]];
    while (stack.length > 0) {
      const [node, depth] = stack.pop() as [OrgTreeNode, number];
      if (level.has(node.id)) continue;
      level.set(node.id, depth);
      for (const child of children.get(node.id) ?? []) stack.push([child, depth + 1]);
    }
  }
  return { byId, roots, children, level, mainRootId: roots[0]?.id ?? null };
}

// The drawn ancestors of a node, root first: the walk ends at a drawn root.
export function drawnAncestors(forest: OrgForest, id: string): OrgTreeNode[] {
  const rootIds = new Set(forest.roots.map((root) => root.id));
  return ancestorsOf(id, forest.byId, (node) => (rootIds.has(node.id) ? null : node.parent_organization_id));
}

export interface TreeSearch {
  // The nodes shown: every node without a search, else the matches and
  // their ancestors.
  shown: ReadonlySet<string>;
  matches: ReadonlySet<string>;
}

export function searchForest(forest: OrgForest, text: string): TreeSearch {
  const needle = text.trim().toLocaleLowerCase("fr");
  if (needle === "") return { shown: new Set(forest.byId.keys()), matches: new Set() };
  const matches = new Set<string>();
  const shown = new Set<string>();
  for (const node of forest.byId.values()) {
    if (!nodeName(node).toLocaleLowerCase("fr").includes(needle) && !nodeCode(node).toLocaleLowerCase("fr").includes(needle)) continue;
    matches.add(node.id);
    shown.add(node.id);
    for (const ancestor of drawnAncestors(forest, node.id)) shown.add(ancestor.id);
  }
  return { shown, matches };
}

// The shown nodes in drawing order (each root, then its children by name,
// depth first), with their drawn level: the list view's rows.
export function shownRows(forest: OrgForest, shown: ReadonlySet<string>): { node: OrgTreeNode; level: number }[] {
  const rows: { node: OrgTreeNode; level: number }[] = [];
  const seen = new Set<string>();
  const stack: [OrgTreeNode, number][] = [...forest.roots].reverse().map((root): [OrgTreeNode, number] => [root, 0]);
  while (stack.length > 0) {
    const [node, level] = stack.pop() as [OrgTreeNode, number];
    if (seen.has(node.id) || !shown.has(node.id)) continue;
    seen.add(node.id);
    rows.push({ node, level });
    const below = forest.children.get(node.id) ?? [];
    for (let index = below.length - 1; index >= 0; index -= 1) {
      const child = below[index];
      if (child) stack.push([child, level + 1]);
    }
  }
  return rows;
}

export const shownChildren = (forest: OrgForest, id: string, shown: ReadonlySet<string>): OrgTreeNode[] => (forest.children.get(id) ?? []).filter((child) => shown.has(child.id));

export const directChildCount = (forest: OrgForest, id: string): number => forest.children.get(id)?.length ?? 0;

// What a drop of `nodeId` onto `targetId` does: nothing (itself, its
// current parent, or an unknown node), refused at once (one of its own
// descendants, a cycle), or asked first.
export type MoveDecision = "nothing" | "refuse" | "ask";

export function moveDecision(byId: ReadonlyMap<string, OrgTreeNode>, nodeId: string, targetId: string): MoveDecision {
  const node = byId.get(nodeId);
  if (node === undefined || !byId.has(targetId) || nodeId === targetId) return "nothing";
  if (node.parent_organization_id === targetId) return "nothing";
  if (ancestorsOf(targetId, byId, parentOf).some((ancestor) => ancestor.id === nodeId)) return "refuse";
  return "ask";
}

// The logo and colour a node shows: its own, else the first found among
// its ancestors, at most 10 steps up; no colour at all gives null (the
// theme's primary colour).
export const INHERIT_STEPS = 10;

export function inheritedLook(byId: ReadonlyMap<string, OrgTreeNode>, id: string): { logoUrl: string | null; brandColor: string | null } {
  const node = byId.get(id);
  const given = (value: string | null | undefined) => (typeof value === "string" && value !== "" ? value : null);
  let logoUrl = given(node?.logo_url);
  // A stored colour that is not a brand colour counts as none.
  const colour = (value: string | null | undefined) => (isBrandColor(value) ? value.trim() : null);
  let brandColor = colour(node?.brand_color);
  const above = ancestorsOf(id, byId, parentOf).reverse().slice(0, INHERIT_STEPS);
  for (const ancestor of above) {
    logoUrl ??= given(ancestor.logo_url);
    brandColor ??= colour(ancestor.brand_color);
  }
  return { logoUrl, brandColor };
}

export const BRAND_COLORS = ["#3b82f6", "#8b5cf6", "#ec4899", "#f59e0b", "#10b981", "#06b6d4", "#ef4444", "#64748b", "#6366f1", "#eab308"] as const;

export { isBrandColor };

export const MIN_NAME = 2;
export const MAX_NAME = 100;

export const treeTexts = {
  heading: "Organisation",
  count: (nodes: number) => `Hiérarchie — ${nodes} ${plural(nodes, "nœud")}`,
  results: (found: number) => ` · ${found} ${plural(found, "résultat")}`,
  loadFailed: "Impossible de charger l'arborescence.",
  here: "Ici",
  root: "Racine",
  search: "Rechercher…",
  clearSearch: "Effacer la recherche",
  chartView: "Vue organigramme",
  listView: "Vue liste",
  newSubOrg: "Nouvelle sous-organisation",
  openAsContext: "Ouvrir comme contexte admin",
  openContext: "Ouvrir le contexte admin",
  menuOf: (name: string) => `Menu de ${name}`,
  noResult: (text: string) => `Aucun résultat pour « ${text} »`,
  askMove: (name: string, target: string) => `Déplacer « ${name} » sous « ${target} » ?`,
  move: "Déplacer",
  moveRefused: "Déplacement refusé (cycle détecté ou permission).",
  dismiss: "Fermer le message",
  close: "Fermer",
  members: "Membres",
  subOrgs: "Sous-orgs",
  minutes30: "Durée 30j",
  meetings30: "Réunions 30j",
  folders: "Dossiers",
  templates: "Templates",
  subOrgButton: "Sous-org",
  edit: "Modifier",
  remove: "Supprimer",
  menuCreate: "Créer une sous-organisation",
  menuEdit: "Modifier (nom, logo, couleur)",
  perMonth: (minutes: number) => `${minutes} min / 30j`,
  cardFigures: (members: number, minutes: number) => `${members} · ${minutes} min`,
  createTitle: (parent: string) => `Nouvelle sous-organisation dans « ${parent} »`,
  name: "Nom",
  description: "Description (optionnel)",
  brandColor: "Couleur de marque",
  noColor: "—",
  colorText: "Couleur (texte)",
  createHint: "Format hex #RRGGBB (vide = hériter du parent). Le logo est aussi hérité par défaut.",
  editHint: "Format hex #RRGGBB (vide = hériter du parent)",
  nameTooShort: "Le nom doit faire au moins 2 caractères.",
  nameTooLong: "Le nom ne doit pas dépasser 100 caractères.",
  createFailed: "Impossible de créer la sous-organisation. Vérifie tes droits ou réessaie.",
  cancel: "Annuler",
  create: "Créer",
  creating: "Création…",
  editTitle: "Modifier l'organisation",
  changeLogo: "Changer le logo",
  uploading: "Upload…",
  logoHint: "PNG, JPG (max 5 Mo). Hérité du parent par défaut.",
  logoAdvice: "💡 Nous vous conseillons un logo carré (1:1) pour un rendu optimal dans les badges arrondis.",
  notImage: "Le fichier doit être une image.",
  tooLarge: "Le fichier ne doit pas dépasser 5 Mo.",
  uploadFailed: (message: string) => (message ? `Échec de l'upload : ${message}` : "Échec de l'upload du logo."),
  save: "Enregistrer",
  saving: "Enregistrement…",
  saveFailed: "Échec de l'enregistrement.",
  deleteTitle: (name: string) => `Supprimer « ${name} » ?`,
  irreversible: "Cette action est irréversible.",
  orphans: (n: number) => `⚠️ ${n} ${plural(n, "sous-organisation")} deviendront racines après suppression de leur parent.`,
  deleteFailed: "[OrgTreePage] suppression refusée",
};

// The name's problem at creation and edit, or null.
export function nameProblem(name: string): string | null {
  const trimmed = name.trim();
  if (trimmed.length < MIN_NAME) return treeTexts.nameTooShort;
  if (trimmed.length > MAX_NAME) return treeTexts.nameTooLong;
  return null;
}

// The creation's body: the trimmed name, the description only when given,
// the colour only when valid (else the parent's is inherited).
export function creationBody(name: string, description: string, color: string): { name: string; description?: string; brand_color?: string } {
  const body: { name: string; description?: string; brand_color?: string } = { name: name.trim() };
  if (description.trim() !== "") body.description = description.trim();
  if (isBrandColor(color)) body.brand_color = color.trim();
  return body;
}

// The edit's body: an empty or invalid colour goes as none, so that the
// organisation inherits its parent's.
export function editBody(name: string, color: string): { name: string; brand_color: string | null } {
  return { name: name.trim(), brand_color: isBrandColor(color) ? color.trim() : null };
}

export const MAX_LOGO_BYTES = 5 * 1024 * 1024;

export function logoProblem(file: { type: string; size: number }): string | null {
  if (!file.type.startsWith("image/")) return treeTexts.notImage;
  if (file.size > MAX_LOGO_BYTES) return treeTexts.tooLarge;
  return null;
}

// "0 min", "{m} min", "{h}h", "{h}h {m}min".
export function minutesText(minutes: number): string {
  if (!(minutes > 0)) return "0 min";
  const whole = Math.round(minutes);
  if (whole < 60) return `${whole} min`;
  const hours = Math.floor(whole / 60);
  const rest = whole % 60;
  return rest === 0 ? `${hours}h` : `${hours}h ${rest}min`;
}

// The text of a rejection, for the alerts and the dialogs.
export const errorText = (error: unknown): string => (error instanceof Error ? error.message : typeof error === "string" ? error : "");
