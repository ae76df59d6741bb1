// The organisation templates page's rules: the counts, the filters, the
// switch that shows its new state at once and returns to its place when
// the call fails, and the page's texts.

import { plural } from "../ui/plural";
import { idOf } from "./orgLibraryFolders";

export interface OrgTemplate {
  id: string | number;
  name?: string;
  description?: string | null;
  is_system?: boolean;
  // Offered to the organisation's members.
  is_assigned?: boolean;
  assigned_by_superadmin?: boolean;
}

export type TemplateFilter = "all" | "active" | "available";

export function templateSummary(templates: readonly OrgTemplate[]): string {
  const active = templates.filter((template) => template.is_assigned === true).length;
  const available = templates.length - active;
  return `${active} ${plural(active, "actif")} · ${available} ${plural(available, "disponible")}`;
}

// The templates shown: the search on name and description (without case),
// then the state filter.
export function shownTemplates(templates: readonly OrgTemplate[], search: string, filter: TemplateFilter): OrgTemplate[] {
  const query = search.trim().toLocaleLowerCase("fr");
  return templates.filter((template) => {
    if (filter === "active" && template.is_assigned !== true) return false;
    if (filter === "available" && template.is_assigned === true) return false;
    if (!query) return true;
    return `${template.name ?? ""}\n${template.description ?? ""}`.toLocaleLowerCase("fr").includes(query);
  });
}

// The list with one template's offered state set; the others untouched.
export function withAssigned(templates: readonly OrgTemplate[], id: string, assigned: boolean): OrgTemplate[] {
  return templates.map((template) => (idOf(template.id) === id ? { ...template, is_assigned: assigned } : template));
}

// The cards and their switches: `running` holds, for each switch whose
// call is under way, the state it left.
export interface SwitchState {
  templates: readonly OrgTemplate[];
  running: Readonly<Record<string, boolean>>;
}

export type SwitchEvent = { kind: "loaded"; templates: readonly OrgTemplate[] } | { kind: "flip"; id: string } | { kind: "done"; id: string } | { kind: "failed"; id: string };

const without = (running: Readonly<Record<string, boolean>>, id: string) => Object.fromEntries(Object.entries(running).filter(([key]) => key !== id));

// A flip shows the new state at once; a failure puts that one switch back
// where it was, whatever the others did meanwhile. A switch whose call
// runs does not move.
export function switchReducer(state: SwitchState, event: SwitchEvent): SwitchState {
  if (event.kind === "loaded") return { templates: event.templates, running: {} };
  const { id } = event;
  if (event.kind === "flip") {
    const template = state.templates.find((entry) => idOf(entry.id) === id);
    if (!template || id in state.running) return state;
    const previous = template.is_assigned === true;
    return { templates: withAssigned(state.templates, id, !previous), running: { ...state.running, [id]: previous } };
  }
  if (!(id in state.running)) return state;
  const previous = state.running[id] === true;
  const templates = event.kind === "failed" ? withAssigned(state.templates, id, previous) : state.templates;
  return { templates, running: without(state.running, id) };
}

export const templatesTexts = {
  heading: "Templates de synthèse",
  loadFailed: "Impossible de charger les templates.",
  search: "Rechercher un template…",
  filters: [
    ["all", "Tous"],
    ["active", "Actifs"],
    ["available", "Disponibles"],
  ] as const,
  filterLabel: "Filtrer les templates",
  noneTitle: "Aucun template à afficher",
  noneFiltered: "Aucun résultat pour ces filtres.",
  noneAtAll: "Crée des templates personnels pour les proposer à l'organisation.",
  noDescription: "Aucune description.",
  system: "Système",
  personal: "Personnel",
  active: "Actif pour l'org",
  bySuperAdmin: "Assigné par Vantrel",
  switchFor: (name: string) => `Proposer « ${name} » à l'organisation`,
} as const;
