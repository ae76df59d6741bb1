// The rules of the back office's templates tab: the logo addresses, the
// editor's form and its readiness, the logo file checks and the layout
// changes the editor's controls make.

import { createDefaultLayout, normalizeTemplateLayout, type TemplateLayout } from "../../data/templateLayout";
import { templateLogoAddress, type Template, type TemplateFields } from "../../data/templateService";
import { ownPicture } from "../../shell/imageUrls";
import { settings } from "../../shell/settings";

export interface WidgetTemplate {
  id: string;
  name: string;
  description?: string | null;
  widgets?: unknown[];
  created_at?: string | null;
}

export interface TemplateAssignment {
  user_id: string | number;
  email: string;
  first_name?: string | null;
  last_name?: string | null;
  is_active: boolean;
  has_template: boolean;
}

export const LOGO_MAX_BYTES = 5_242_880;

// A stored logo as an address the page loads: one starting with "http" as
// it is, any other under the public web origin; nothing for a logo on
// another site than the backend's or the maker's.
export function logoSource(logoUrl: string | null | undefined, origin: string = settings.publicWebOrigin): string | null {
  if (!logoUrl) return null;
  return ownPicture(templateLogoAddress(logoUrl, origin));
}

export interface EditorForm {
  name: string;
  description: string;
  content: string;
  preview: string;
  logo_url: string;
  layout_config: TemplateLayout;
}

// A stored layout that is missing or empty starts from the defaults.
export function layoutOf(stored: unknown): TemplateLayout {
  if (stored === null || stored === undefined) return createDefaultLayout();
  if (typeof stored === "object" && Object.keys(stored).length === 0) return createDefaultLayout();
  return normalizeTemplateLayout(stored);
}

export function formOf(template: Template | null): EditorForm {
  if (!template) return { name: "", description: "", content: "", preview: "", logo_url: "", layout_config: createDefaultLayout() };
  return {
    name: template.name ?? "",
    description: template.description ?? "",
    content: template.content ?? "",
    preview: template.preview ?? "",
    logo_url: template.logo_url ?? "",
    layout_config: layoutOf(template.layout_config),
  };
}

export const formReady = (form: Pick<EditorForm, "name" | "content">): boolean => form.name.trim() !== "" && form.content.trim() !== "";

export function fieldsOf(form: EditorForm): TemplateFields {
  return { ...form };
}

export type LogoRefusal = "notImage" | "tooLarge";

// Why a chosen logo file is refused, or null for one that will do.
export function logoRefusal(file: Pick<File, "type" | "size">): LogoRefusal | null {
  if (!file.type.startsWith("image/")) return "notImage";
  if (file.size > LOGO_MAX_BYTES) return "tooLarge";
  return null;
}

export type LayoutGroup = keyof TemplateLayout;

// The layout with one field of one group changed; the other groups are
// the same objects.
export function withLayoutField<G extends LayoutGroup, F extends keyof TemplateLayout[G]>(layout: TemplateLayout, group: G, field: F, value: TemplateLayout[G][F]): TemplateLayout {
  return { ...layout, [group]: { ...layout[group], [field]: value } };
}

export function withMargin(layout: TemplateLayout, side: keyof TemplateLayout["page"]["margins"], value: number): TemplateLayout {
  return { ...layout, page: { ...layout.page, margins: { ...layout.page.margins, [side]: value } } };
}

// A number typed into a bounded field, or null while the text is not yet
// a number within the bounds (the field keeps its last value).
export function boundedNumber(text: string, min: number, max: number): number | null {
  const read = Number(text);
  if (text.trim() === "" || !Number.isFinite(read) || read < min || read > max) return null;
  return read;
}

// "Créé le": the French date, "-" when missing or unreadable.
export function createdLabel(value: string | null | undefined, format: (date: Date) => string): string {
  if (!value) return "-";
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? "-" : format(date);
}

export function assignmentName(user: TemplateAssignment): string {
  const first = user.first_name?.trim();
  const last = user.last_name?.trim();
  return first && last ? `${first} ${last}` : user.email;
}

export function matchingAssignments(users: readonly TemplateAssignment[], search: string): TemplateAssignment[] {
  const wanted = search.trim().toLowerCase();
  if (!wanted) return [...users];
  return users.filter((user) => [user.email, user.first_name, user.last_name].some((text) => (text ?? "").toLowerCase().includes(wanted)));
}
