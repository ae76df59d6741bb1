// The back office's sections and tabs, and how the address names them.

export const TAB_IDS = [
  "users",
  "statistics",
  "meetings_admin",
  "org_quotas",
  "queue",
  "activity",
  "monitoring",
  "logs",
  "health",
  "recordings",
  "audio_ops",
  "audio_safety",
  "client_incidents",
  "providers_health",
  "templates",
  "feedback",
  "onboarding_emails",
  "support_tickets",
  "api_keys",
  "webhooks",
  "security",
  "actions",
] as const;
export type TabId = (typeof TAB_IDS)[number];

export const SUBTAB_IDS = ["emails", "organizations", "transcription", "word_boost"] as const;
export type SubTabId = (typeof SUBTAB_IDS)[number];

// A tab id, or "actions:" and a sub-tab of the actions tab.
export type TabKey = Exclude<TabId, "actions"> | `actions:${SubTabId}`;

export type SectionId = "overview" | "users" | "organizations" | "meetings" | "security" | "system" | "config";

export interface AdminSection {
  id: SectionId;
  label: string;
  hint: string;
  tabs: readonly TabKey[];
}

export const SECTIONS: readonly AdminSection[] = [
  { id: "overview", label: "Vue d'ensemble", hint: "KPIs et alertes", tabs: ["statistics"] },
  { id: "users", label: "Utilisateurs", hint: "Comptes & rôles", tabs: ["users"] },
  { id: "organizations", label: "Organisations", hint: "Orgs & membres", tabs: ["org_quotas", "actions:organizations"] },
  { id: "meetings", label: "Réunions", hint: "Recordings & activité", tabs: ["meetings_admin", "recordings", "activity"] },
  { id: "security", label: "Sécurité & Audit", hint: "2FA, sessions, audit", tabs: [] },
  {
    id: "system",
    label: "Système",
    hint: "Queue, monitoring, ops",
    tabs: ["queue", "monitoring", "logs", "health", "audio_ops", "audio_safety", "client_incidents", "providers_health", "actions:transcription"],
  },
  {
    id: "config",
    label: "Configuration",
    hint: "Templates, webhooks, API",
    tabs: ["onboarding_emails", "templates", "feedback", "support_tickets", "api_keys", "webhooks", "actions:emails", "actions:word_boost"],
  },
];

export const TAB_LABELS: Record<TabKey, string> = {
  users: "Utilisateurs",
  statistics: "Statistiques",
  meetings_admin: "Toutes les réunions",
  org_quotas: "Quotas & usage",
  queue: "Queue",
  activity: "Activité",
  monitoring: "Monitoring",
  logs: "Logs",
  health: "Santé",
  recordings: "Enregistrements",
  audio_ops: "Audio Ops",
  audio_safety: "Sécurité audio (avancé)",
  client_incidents: "Incidents client",
  providers_health: "Santé providers",
  templates: "Templates",
  feedback: "Feedback",
  onboarding_emails: "Emails onboarding",
  support_tickets: "Tickets support",
  api_keys: "Clés API",
  webhooks: "Webhooks",
  security: "Sécurité & Audit",
  "actions:organizations": "Organisations",
  "actions:transcription": "Transcription",
  "actions:emails": "Emails",
  "actions:word_boost": "Word Boost",
};

export const isTabId = (value: string | null | undefined): value is TabId => !!value && (TAB_IDS as readonly string[]).includes(value);
export const isSubTabId = (value: string | null | undefined): value is SubTabId => !!value && (SUBTAB_IDS as readonly string[]).includes(value);

// The active tab and sub-tab, as the tab strip names them.
export function keyOf(tab: TabId, subtab: SubTabId): TabKey {
  return tab === "actions" ? `actions:${subtab}` : tab;
}

// The section shown as active for a tab: the first that lists it; a tab
// of no section shows the users section.
export function sectionOf(tab: TabId, subtab: SubTabId): AdminSection {
  const users = SECTIONS[1] as AdminSection;
  if (tab === "security") return SECTIONS.find((section) => section.id === "security") ?? users;
  const key = keyOf(tab, subtab);
  return SECTIONS.find((section) => section.tabs.includes(key)) ?? users;
}

export interface Selection {
  tab: TabId;
  subtab: SubTabId;
}

// Choosing a key of the tab strip (or a section's first key).
export function selectKey(key: TabKey, current: SubTabId): Selection {
  if (key.startsWith("actions:")) return { tab: "actions", subtab: key.slice("actions:".length) as SubTabId };
  return { tab: key as TabId, subtab: current };
}

// Choosing a section: its first tab, or the section itself when it has none.
export function selectSection(section: AdminSection, current: SubTabId): Selection {
  const first = section.tabs[0];
  if (!first) return { tab: section.id as TabId, subtab: current };
  return selectKey(first, current);
}

// What the address asks for: a known tab id that differs from the active
// one; with "actions", a known sub-tab too. Null when nothing changes.
export function selectionFromQuery(query: URLSearchParams, current: Selection): Selection | null {
  const tab = query.get("tab");
  if (!isTabId(tab)) return null;
  const subtabText = query.get("subtab");
  const subtab = tab === "actions" && isSubTabId(subtabText) ? subtabText : current.subtab;
  if (tab === current.tab && subtab === current.subtab) return null;
  return { tab, subtab };
}

// The query for the active tab, other parameters kept; null when the
// address already names it.
export function queryForSelection(query: URLSearchParams, selection: Selection): URLSearchParams | null {
  const wantedSubtab = selection.tab === "actions" ? selection.subtab : null;
  if (query.get("tab") === selection.tab && query.get("subtab") === wantedSubtab) return null;
  const next = new URLSearchParams(query);
  next.set("tab", selection.tab);
  if (wantedSubtab) next.set("subtab", wantedSubtab);
  else next.delete("subtab");
  return next;
}

// The back link of the detail pages: the `from` of the navigation state
// when it is a back-office address, else the back office itself.
export function getAdminBackPath(state: unknown): string {
  const from = typeof state === "object" && state !== null ? (state as { from?: unknown }).from : undefined;
  return typeof from === "string" && from.startsWith("/admin") ? from : "/admin";
}
