// Where the client store reads its five lists from.

import { backendApi } from "../shell/backend";
import type { BackendApi } from "../shell/backendApi";
import type { Meeting } from "./meeting";
import { getAllMeetings } from "./meetingsService";
import { shareService, type Contact } from "./shareService";
import { templateService, type TemplateList } from "./templateService";

export interface Folder {
  id: string;
  name?: string;
  color?: string;
  parent_id?: string | null;
  [field: string]: unknown;
}

export interface StoreSources {
  meetings: () => Promise<Meeting[]>;
  sharedMeetings: () => Promise<Meeting[]>;
  // The template service's reply as it came: the store reads its list and
  // its default template's id.
  templates: () => Promise<Partial<TemplateList> | null>;
  folders: () => Promise<Folder[]>;
  contacts: () => Promise<Contact[]>;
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
  templates: () => templateService.getTemplates(),
  folders: () => readFolders(),
  contacts: () => shareService.getContacts(),
};
