// The organisation folders page's rules: who the folder dialog lists and
// preselects, the access levels and the shares' roles, the form sent, the
// server events that concern the page, and its texts.

import { FOLDER_COLORS, FOLDER_ICONS } from "../data/folderService";
import type { OrgMember } from "../data/orgAdminService";
import { refusalStatus } from "../shell/backendApi";
import { plural } from "../ui/plural";

export type AccessLevel = "read" | "write" | "admin";
export type MemberAccess = Readonly<Record<string, AccessLevel>>;

export const ACCESS_LEVELS: readonly { value: AccessLevel; label: string; description: string; legend: string }[] = [
  { value: "read", label: "Lecture", description: "Peut voir les réunions du dossier — pas de modification", legend: "Voir les réunions" },
  { value: "write", label: "Écriture", description: "Peut ajouter/retirer ses propres réunions du dossier", legend: "Ajouter/retirer ses réunions" },
  { value: "admin", label: "Admin", description: "Peut renommer/gérer le dossier (mais pas supprimer)", legend: "Renommer/gérer" },
];

export interface OrgFolder {
  id: string | number;
  organization_id?: string | number | null;
  organization_name?: string | null;
  name?: string;
  description?: string | null;
  color?: string | null;
  icon?: string | null;
  meeting_count?: number;
  created_at?: string | null;
}

export interface FolderShareRow {
  shared_with_user_id: string | number;
  role?: string | null;
  is_active?: boolean;
}

// One line of the dialog's member list.
export interface FolderMember {
  userId: string;
  email: string;
  fullName: string;
  photoUrl: string | null;
  organizationName: string;
  isAdmin: boolean;
}

export const idOf = (value: unknown): string => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");

// One line per user: the backend gives a row per organisation he belongs
// to; the row of the organisation in context wins, else his first.
export function folderMembers(rows: readonly OrgMember[], orgId: string): FolderMember[] {
  const chosen = new Map<string, OrgMember>();
  for (const row of rows) {
    const userId = idOf(row.user_id);
    if (!userId) continue;
    const held = chosen.get(userId);
    if (!held || (idOf(held.organization_id) !== orgId && idOf(row.organization_id) === orgId)) chosen.set(userId, row);
  }
  return [...chosen.entries()].map(([userId, row]) => ({
    userId,
    email: row.email ?? "",
    fullName: row.full_name ?? "",
    photoUrl: row.profile_picture_url ?? null,
    organizationName: row.organization_name ?? "",
    isAdmin: row.role === "admin",
  }));
}

// A share's role as an access level; an unknown role gives "write".
export function shareAccess(role: string | null | undefined): AccessLevel {
  if (role === "reader") return "read";
  if (role === "admin") return "admin";
  return "write";
}

// What "Tout cocher" gives, and what a folder without shares starts with:
// every member, the admins with "admin", the others with "write".
export function everyMember(members: readonly FolderMember[]): MemberAccess {
  return Object.fromEntries(members.map((member) => [member.userId, member.isAdmin ? "admin" : "write"]));
}

// The access the dialog opens with. A folder with shares keeps its active
// ones (an inactive-only share selects nobody); a new folder, or one
// without any share, selects every member.
export function preselectedAccess(members: readonly FolderMember[], shares: readonly FolderShareRow[] | null): MemberAccess {
  if (!shares || shares.length === 0) return everyMember(members);
  const access: Record<string, AccessLevel> = {};
  for (const share of shares) {
    const userId = idOf(share.shared_with_user_id);
    if (userId && share.is_active !== false) access[userId] = shareAccess(share.role);
  }
  return access;
}

// The shares of a reply: a list, or an object holding `shares`.
export function sharesOf(reply: unknown): FolderShareRow[] {
  const list = Array.isArray(reply) ? reply : typeof reply === "object" && reply !== null ? (reply as { shares?: unknown }).shares : null;
  return Array.isArray(list) ? list.filter((share): share is FolderShareRow => typeof share === "object" && share !== null) : [];
}

// A member checked gets "write"; unchecked, he leaves the access.
export function toggledAccess(access: MemberAccess, userId: string): MemberAccess {
  if (userId in access) return Object.fromEntries(Object.entries(access).filter(([id]) => id !== userId));
  return { ...access, [userId]: "write" };
}

export const selectedCount = (access: MemberAccess, members: readonly FolderMember[]) => members.filter((member) => member.userId in access).length;

export interface FolderFormValues {
  name: string;
  description: string;
  color: string;
  icon: string;
}

export const NAME_LIMIT = 120;
export const DESCRIPTION_LIMIT = 500;

export const emptyFolderForm = (): FolderFormValues => ({ name: "", description: "", color: FOLDER_COLORS[0]?.value ?? "#3b82f6", icon: FOLDER_ICONS[0]?.key ?? "folder" });

export function folderFormOf(folder: OrgFolder): FolderFormValues {
  const empty = emptyFolderForm();
  return {
    name: folder.name ?? "",
    description: folder.description ?? "",
    color: FOLDER_COLORS.some((color) => color.value === folder.color) ? (folder.color as string) : empty.color,
    icon: FOLDER_ICONS.some((icon) => icon.key === folder.icon) ? (folder.icon as string) : empty.icon,
  };
}

// The body of a creation or an edit. `access` is left out when the dialog
// could not read who has access (an edit would otherwise take it from everyone).
export function folderBody(form: FolderFormValues, access: MemberAccess | null): Record<string, unknown> {
  const description = form.description.trim().slice(0, DESCRIPTION_LIMIT);
  return {
    name: form.name.trim().slice(0, NAME_LIMIT),
    description: description === "" ? null : description,
    color: form.color,
    icon: form.icon,
    ...(access ? { member_access: { ...access } } : {}),
  };
}

// The message a refusal carries: an Error's, else the JSON body's
// `message` or `detail`.
export function failureMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null) {
    const { message, detail } = error as { message?: unknown; detail?: unknown };
    if (typeof message === "string") return message;
    if (typeof detail === "string") return detail;
  }
  return "";
}

export const saveFailureText = (error: unknown): string => (refusalStatus(error) === 400 || failureMessage(error).includes("400") ? foldersTexts.invalid : foldersTexts.saveFailed);

// A server event that changes this organisation's folders.
export function isOwnFolderEvent(event: { type?: unknown; org_id?: unknown }, orgId: string): boolean {
  return typeof event.type === "string" && event.type.startsWith("folder.") && idOf(event.org_id) === orgId;
}

export function folderSummary(folders: readonly OrgFolder[]): string {
  const meetings = folders.reduce((sum, folder) => sum + (typeof folder.meeting_count === "number" ? folder.meeting_count : 0), 0);
  return `${folders.length} ${plural(folders.length, "dossier")} · ${meetings} ${plural(meetings, "réunion")}`;
}

export const foldersTexts = {
  heading: "Dossiers partagés",
  loading: "…",
  create: "Nouveau dossier",
  includeSubOrgs: "Inclure dossiers des sous-organisations",
  loadFailed: "Impossible de charger les dossiers de cette organisation.",
  noneTitle: "Aucun dossier partagé",
  noneText: "Crée un dossier pour regrouper les réunions de cette organisation.",
  noneAction: "Créer un dossier",
  columnFolder: "Dossier",
  columnDescription: "Description",
  columnOrganisation: "Organisation",
  columnMeetings: "Réunions",
  columnCreated: "Créé le",
  edit: "Renommer / modifier",
  delete: "Supprimer",
  actionsFor: (name: string) => `Actions pour ${name}`,
  newTitle: "Nouveau dossier partagé",
  editTitle: "Modifier le dossier",
  nameLabel: "Nom du dossier",
  nameRequired: "Le nom est obligatoire.",
  descriptionLabel: "Description (optionnel)",
  membersLabel: "Membres avec accès",
  membersCount: (selected: number, members: number) => `(${selected} / ${members} ${plural(selected, "sélectionné")})`,
  checkAll: "Tout cocher",
  uncheckAll: "Tout décocher",
  noMembers: "Aucun membre trouvé dans cette organisation.",
  membersLoading: "Chargement des membres…",
  admin: "Admin",
  member: "Membre",
  accessOf: (name: string) => `Accès de ${name}`,
  cancel: "Annuler",
  createButton: "Créer",
  saveButton: "Enregistrer",
  saving: "Enregistrement…",
  invalid: "Données invalides.",
  saveFailed: "Échec de l’enregistrement.",
  deleteTitle: (name: string) => `Supprimer « ${name} » ?`,
  deleteSubtitle: "Action destructive",
  deleteBody: (n: number) =>
    `Le dossier sera retiré de l'organisation. Les ${n} ${plural(n, "réunion")} qu'il contient ${plural(n, "reste", "restent")} disponibles pour leurs propriétaires — elles ne sont pas effacées.`,
  deleteYes: "Supprimer le dossier",
  deleteBusy: "En cours…",
  deleteFailed: "Action échouée",
} as const;
