// How the organisation's journal reads: the actions' labels, colours and
// icons, the one-line summary of an event, the search within a page, the
// pager and the CSV export of the events shown.

import { csvDocument } from "../ui/csv";
import { plural } from "../ui/plural";

export type Tone = "success" | "primary" | "warning" | "error" | "info";

export const JOURNAL_ACTIONS: Readonly<Record<string, { label: string; tone: Tone }>> = {
  "member.invited": { label: "Membre invité", tone: "success" },
  "member.role_changed": { label: "Rôle modifié", tone: "primary" },
  "member.removed": { label: "Membre retiré", tone: "warning" },
  "suborganization.created": { label: "Sous-org créée", tone: "success" },
  "suborganization.deleted": { label: "Sous-org supprimée", tone: "error" },
  "organization.updated": { label: "Organisation modifiée", tone: "primary" },
  "logo.changed": { label: "Logo modifié", tone: "info" },
  "folder.created": { label: "Dossier créé", tone: "success" },
  "folder.updated": { label: "Dossier modifié", tone: "primary" },
  "folder.deleted": { label: "Dossier supprimé", tone: "error" },
  "template.assigned": { label: "Template assigné", tone: "success" },
  "template.unassigned": { label: "Template désassigné", tone: "warning" },
  "quota.updated": { label: "Pack d’heures modifié", tone: "primary" },
  "quota.removed": { label: "Pack d’heures retiré", tone: "warning" },
};

export const actionLabel = (action: string): string => JOURNAL_ACTIONS[action]?.label ?? action;
export const actionTone = (action: string): Tone => JOURNAL_ACTIONS[action]?.tone ?? "info";

const FAMILY_ICONS: readonly [string, string][] = [
  ["member.", "👤"],
  ["suborganization.", "🏢"],
  ["folder.", "📁"],
  ["template.", "📄"],
  ["quota.", "⏱️"],
];

export const actionIcon = (action: string): string => FAMILY_ICONS.find(([prefix]) => action.startsWith(prefix))?.[1] ?? "•";

// The action families the page filters on, sent as the read's `action`.
export const JOURNAL_FAMILIES: readonly { prefix: string; label: string }[] = [
  { prefix: "", label: "Tous" },
  { prefix: "member.", label: "Membres" },
  { prefix: "suborganization.", label: "Sous-orgs" },
  { prefix: "folder.", label: "Dossiers" },
  { prefix: "template.", label: "Templates" },
  { prefix: "quota.", label: "Quotas" },
];

export const JOURNAL_PAGE = 50;

export interface JournalEvent {
  id: string;
  createdAt: string;
  actorEmail: string;
  actorName: string;
  actorPicture: string | null;
  actorId: string;
  action: string;
  organizationName: string;
  targetType: string;
  targetId: string;
  metadata: Record<string, unknown> | null;
  ipAddress: string;
}

const textOf = (value: unknown): string => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");

export function journalEvent(event: Record<string, unknown>): JournalEvent {
  const metadata = typeof event.metadata === "object" && event.metadata !== null && !Array.isArray(event.metadata) ? (event.metadata as Record<string, unknown>) : null;
  return {
    id: textOf(event.id),
    createdAt: textOf(event.created_at),
    actorEmail: textOf(event.actor_email),
    actorName: textOf(event.actor_full_name),
    actorPicture: textOf(event.actor_profile_picture_url) || null,
    actorId: textOf(event.actor_user_id),
    action: textOf(event.action),
    organizationName: textOf(event.organization_name),
    targetType: textOf(event.target_type),
    targetId: textOf(event.target_id),
    metadata,
    ipAddress: textOf(event.ip_address),
  };
}

export const actorLabel = (event: JournalEvent): string => event.actorName || event.actorEmail || "Système";

const joined = (values: unknown[], separator: string): string => values.map(textOf).filter(Boolean).join(separator);

// "2h 30min / mois"; "Pack désactivé" for none.
function allowanceText(minutes: number): string {
  if (minutes === 0) return "Pack désactivé";
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return `${hours}h${rest ? ` ${rest}min` : ""} / mois`;
}

// The short text of what an event changed, from its metadata; "" when there
// is nothing to say.
export function journalSummary(event: JournalEvent): string {
  const meta = event.metadata;
  if (!meta) return "";
  switch (event.action) {
    case "member.invited":
      return joined([meta.email, meta.role], " · ");
    case "member.role_changed":
      return `${textOf(meta.previous_role) || "?"} → ${textOf(meta.new_role) || "?"}`;
    case "organization.updated": {
      const changes = meta.changes;
      if (Array.isArray(changes)) return joined(changes, ", ");
      if (typeof changes === "object" && changes !== null) return Object.keys(changes).join(", ");
      return "";
    }
    case "folder.created":
    case "folder.updated":
      return textOf(meta.name ?? meta.folder_name);
    case "suborganization.created":
    case "suborganization.deleted":
      return joined([meta.name, meta.code ?? meta.organization_code], " · ");
    case "quota.updated": {
      const minutes = meta.monthly_minutes_included;
      return typeof minutes === "number" && Number.isFinite(minutes) ? allowanceText(minutes) : "";
    }
    default:
      return "";
  }
}

// The search within a page: actor e-mail and name, action, organisation and
// summary, whatever the case.
export function journalMatches(event: JournalEvent, search: string): boolean {
  const wanted = search.trim().toLowerCase();
  if (!wanted) return true;
  return [event.actorEmail, event.actorName, event.action, event.organizationName, journalSummary(event)].some((text) => text.toLowerCase().includes(wanted));
}

export const showPager = (page: number, hasMore: boolean): boolean => page > 1 || hasMore;

export const pagerText = (page: number, count: number): string => `Page ${page} · ${count} ${plural(count, "événement")} ${plural(count, "affiché")}`;

export const JOURNAL_CSV_HEADER = ["created_at", "actor_email", "actor_full_name", "action", "organization_name", "target_type", "target_id", "metadata"] as const;

// The events as a CSV file: the mark first, lines ended by CR LF, a value
// holding a quote, a comma or a line break quoted, a text a spreadsheet
// would run made inert.
export function journalCsv(events: readonly JournalEvent[]): string {
  return csvDocument(
    JOURNAL_CSV_HEADER,
    events.map((event) => [
      event.createdAt,
      event.actorEmail,
      event.actorName,
      event.action,
      event.organizationName,
      event.targetType,
      event.targetId,
      event.metadata ? JSON.stringify(event.metadata) : "",
    ]),
    "plain",
    "\r\n",
  );
}

export function journalFileName(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `vantrel-audit-${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}.csv`;
}
