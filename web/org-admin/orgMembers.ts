// The members page's rules: one entry per person over his member rows, the
// role shown for the organisation in context, the only-admin question, the
// invitation's checks and the texts of the page.

import type { OrgMember } from "../data/orgAdminService";
import { BackendRefusal, refusalDetail, refusalStatus } from "../shell/backendApi";
import { plural } from "../ui/plural";

export type { OrgMember };

export interface Membership {
  organizationId: string;
  organizationName: string;
  role: string;
}

export interface AggregatedMember {
  userId: string;
  email: string;
  fullName: string;
  photoUrl: string | null;
  memberships: Membership[];
  isAdminAnywhere: boolean;
  earliestJoinedAt: string | null;
  minutesUsed: number;
  meetings: number;
}

const frenchOrder = new Intl.Collator("fr");
const sortKey = (member: AggregatedMember) => member.fullName || member.email;

const joinedTime = (value: string | null | undefined): number => {
  if (!value) return Number.NaN;
  return Date.parse(value);
};

// One entry per user, his rows as memberships (one per organisation), by
// full name, else e-mail, in French order. The usage figures are those of
// his first row.
export function aggregateMembers(rows: readonly OrgMember[]): AggregatedMember[] {
  const byUser = new Map<string, AggregatedMember>();
  for (const row of rows) {
    const userId = String(row.user_id);
    let entry = byUser.get(userId);
    if (!entry) {
      entry = {
        userId,
        email: row.email ?? "",
        fullName: row.full_name ?? "",
        photoUrl: row.profile_picture_url ?? null,
        memberships: [],
        isAdminAnywhere: false,
        earliestJoinedAt: null,
        minutesUsed: row.minutes_used ?? 0,
        meetings: row.nb_meetings ?? 0,
      };
      byUser.set(userId, entry);
    }
    const organizationId = row.organization_id ?? "";
    if (!entry.memberships.some((membership) => membership.organizationId === organizationId)) {
      entry.memberships.push({ organizationId, organizationName: row.organization_name ?? "", role: row.role ?? "membre" });
    }
    if (row.role === "admin") entry.isAdminAnywhere = true;
    const joined = joinedTime(row.joined_at);
    if (!Number.isNaN(joined) && (entry.earliestJoinedAt === null || joined < joinedTime(entry.earliestJoinedAt))) entry.earliestJoinedAt = row.joined_at ?? null;
  }
  return [...byUser.values()].sort((a, b) => frenchOrder.compare(sortKey(a), sortKey(b)));
}

// The "Rôle" column: his role in the organisation in context, else what he
// is in the sub-organisations.
export function roleLabel(member: AggregatedMember, orgId: string): string {
  const here = member.memberships.find((membership) => membership.organizationId === orgId);
  if (here) return here.role === "admin" ? membersTexts.admin : membersTexts.member;
  return member.isAdminAnywhere ? membersTexts.subAdmin : membersTexts.subOnly;
}

// Whether demoting `userId` in `organizationId` leaves that organisation
// without an admin among the listed rows: then the page asks first.
export function isOnlyAdmin(rows: readonly OrgMember[], organizationId: string, userId: string): boolean {
  const admins = new Set(rows.filter((row) => row.organization_id === organizationId && row.role === "admin").map((row) => String(row.user_id)));
  return admins.size === 1 && admins.has(userId);
}

export const PAGE_SIZE = 50;

export const pageCount = (total: number): number => Math.max(1, Math.ceil(total / PAGE_SIZE));
// The page kept when the list shrinks: back to 1 once it no longer exists.
export const keptPage = (page: number, total: number): number => (page > pageCount(total) ? 1 : page);

// The e-mail as sent: trimmed and lower-cased when typed.
export const typedEmail = (text: string): string => text.trim().toLocaleLowerCase("en");

// What a failure says: the backend's `detail` when it is text (a refusal
// whose body is not JSON says nothing a user can read), another error's
// message.
export function errorMessage(error: unknown): string {
  if (error instanceof BackendRefusal) return refusalDetail(error) ?? "";
  return error instanceof Error ? error.message : typeof error === "string" ? error : "";
}

// A failure's reason without its leading status ("HTTP 409 -", "HTTP 409:",
// "409 -"), or the fallback.
export function cleanError(error: unknown, fallback: string): string {
  const cleaned = errorMessage(error)
    .replace(/^\s*(?:HTTP\s+\d{3}\s*[-:]|\d{3}\s+-)\s*/i, "")
    .trim();
  return cleaned || fallback;
}

const shortDate = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", year: "numeric" });
export function joinedText(value: string | null): string {
  const time = joinedTime(value);
  return Number.isNaN(time) ? "—" : shortDate.format(time);
}

export const membersTexts = {
  heading: "Membres",
  unique: (n: number) => `${n} ${plural(n, "membre")} ${plural(n, "unique")}`,
  invite: "Inviter un membre",
  all: "Tous",
  admins: "Admin",
  members: "Membres",
  includeSubOrgs: "Inclure sous-organisations",
  loadFailed: "Impossible de charger la liste des membres.",
  none: "Aucun membre trouvé.",
  pager: (page: number, pages: number, total: number) => `Page ${page} / ${pages} · ${total} ${plural(total, "membre")} au total`,
  previous: "← Précédent",
  next: "Suivant →",
  columnMember: "Membre",
  columnEmail: "Email",
  columnOrgs: "Organisations",
  columnRole: "Rôle",
  columnUsage: "Usage 30j",
  columnJoined: "Rejoint le",
  admin: "Admin",
  member: "Membre",
  subAdmin: "Admin (sous-org)",
  subOnly: "Sous-org uniquement",
  minutes: (minutes: number) => `${minutes} min`,
  meetings: (n: number) => `${n} ${plural(n, "réunion")}`,
  actionsFor: (name: string) => `Actions pour ${name}`,
  promote: "Promouvoir admin",
  demote: "Rétrograder en membre",
  elsewhere: (organization: string) => ` — ${organization}`,
  removeHere: "Retirer de l'organisation",
  removeFrom: (organization: string) => `Retirer de ${organization}`,
  onlyAdmin: "Attention : c'est le seul admin de cette organisation. Si vous rétrogradez ce membre, l'organisation deviendra orpheline (sans admin actif). Continuer ?",
  demoteYes: "Rétrograder",
  promoted: "Promu administrateur.",
  demoted: "Rétrogradé en membre.",
  roleFailed: "Impossible de modifier le rôle.",
  removeTitle: (name: string, organization: string | null) => `Retirer ${name}${organization ? ` de ${organization}` : ""} ?`,
  removeBody: "Le membre perdra l'accès à l'organisation et à ses sous-orgs. Ses réunions personnelles sont conservées.",
  removeYes: "Retirer",
  removed: (who: string) => `${who} retiré de l'organisation.`,
  removeFailed: "Impossible de retirer ce membre.",
  addTitle: "Ajouter un membre",
  addSubtitle: "À cette sous-organisation",
  inviteSubtitle: "À cette organisation et éventuellement ses sous-organisations",
  fromParent: "Depuis l'organisation parente",
  newEmail: "Nouvel email",
  searchMember: "Rechercher un membre…",
  parentAdmin: "Admin parent",
  parentMember: "Membre parent",
  selected: (email: string) => `Sélectionné : ${email}`,
  allHere: "Tous les membres de l'org parente sont déjà ici.",
  noResult: "Aucun résultat.",
  emailLabel: "Email du membre",
  emailHint: "Si l'email n'a pas encore de compte Vantrel, un compte sera créé et un email d'invitation avec ses identifiants lui sera envoyé.",
  roleInSub: "Rôle dans cette sous-organisation",
  roleInOrg: "Rôle dans l'organisation",
  assign: "Attribuer à des sous-organisations (optionnel)",
  assignHint: "Le membre sera ajouté à l'org racine + à chaque sous-org cochée (multi-appartenance).",
  explainParent: "Le membre sélectionné sera ajouté à cette sous-organisation. Il garde sa place dans l'org parente.",
  explainSubEmail: "L'utilisateur sera invité à rejoindre cette sous-organisation. S'il n'a pas de compte Vantrel, il devra d'abord s'inscrire.",
  explainChecked: (n: number) => `Le membre sera ajouté à l'org racine + ${n} ${plural(n, "sous-organisation")} ${plural(n, "cochée")}.`,
  explainRootOnly: "Le membre sera ajouté à l'org racine uniquement. Tu pourras lui donner accès aux sous-organisations plus tard.",
  addToGroup: "Ajouter au groupe",
  sendInvite: "Envoyer l'invitation",
  sending: "Envoi…",
  cancel: "Annuler",
  pickMember: "Sélectionne un membre.",
  badEmail: "Email invalide.",
  noAccount: "Cet utilisateur n'a pas de compte Vantrel. Il doit s'inscrire d'abord.",
  inviteFailed: "Impossible d'ajouter ce membre. Vérifie tes droits ou réessaie.",
};

// The explanation under the invitation form.
export function inviteExplanation(isSubOrg: boolean, fromParent: boolean, checked: number): string {
  if (isSubOrg) return fromParent ? membersTexts.explainParent : membersTexts.explainSubEmail;
  return checked > 0 ? membersTexts.explainChecked(checked) : membersTexts.explainRootOnly;
}

// The invitation's problem before sending, or null.
export function inviteProblem(email: string, fromParent: boolean): string | null {
  if (email.includes("@")) return null;
  return fromParent ? membersTexts.pickMember : membersTexts.badEmail;
}

// The message of a refused invitation.
export const inviteFailure = (error: unknown): string => (refusalStatus(error) === 404 || errorMessage(error).includes("404") ? membersTexts.noAccount : membersTexts.inviteFailed);
