// Where the client store reads its five lists from.

import { backendApi } from "../shell/backend";
import type { BackendApi } from "../shell/backendApi";
import type { Meeting } from "./meeting";
import { getAllMeetings } from "./meetingsService";
import { shareService, type Contact } from "./shareService";

export interface Template {
  id: string;
  name?: string;
  description?: string;
  logo_url?: string | null;
  layout_config?: unknown;
  is_default?: boolean;
  [field: string]: unknown;
}

export interface Folder {
  id: string;
  name?: string;
  color?: string;
  parent_id?: string | null;
  [field: string]: unknown;
}

export interface TemplateList {
  templates: Template[];
  defaultTemplateId: string | null;
}

export interface StoreSources {
  meetings: () => Promise<Meeting[]>;
  sharedMeetings: () => Promise<Meeting[]>;
  templates: () => Promise<TemplateList>;
  folders: () => Promise<Folder[]>;
  contacts: () => Promise<Contact[]>;
}

// The summary templates and the backend's default template.
export async function readTemplates(api: BackendApi = backendApi): Promise<TemplateList> {
  const reply = await api.get<{ templates?: unknown; default_template_id?: unknown } | null>("/api/templates/");
  const templates = Array.isArray(reply?.templates) ? (reply.templates as Template[]) : [];
  const defaultId = reply?.default_template_id;
  return { templates, defaultTemplateId: typeof defaultId === "string" || typeof defaultId === "number" ? String(defaultId) : null };
}

// The user's folders: the reply's `folders`, or the reply itself when it is
// a list.
export async function readFolders(api: BackendApi = backendApi): Promise<Folder[]> {
  const reply = await api.get("/api/folders");
  if (reply && typeof reply === "object" && Array.isArray((reply as { folders?: unknown }).folders)) {
    return (reply as { folders: Folder[] }).folders;
  }
  return Array.isArray(reply) ? (reply as Folder[]) : [];
}

export const storeSources: StoreSources = {
  meetings: getAllMeetings,
  sharedMeetings: () => shareService.getSharedWithMe(),
  templates: () => readTemplates(),
  folders: () => readFolders(),
  contacts: () => shareService.getContacts(),
};
