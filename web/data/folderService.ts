// The backend calls for folders: the page's one client of the folder
// endpoints. Every failure reaches the caller as the REST client's
// rejection. Also the colour, icon and role tables the folder screens share.

import type { BackendApi } from "../shell/backendApi";
import { backendApi } from "../shell/backend";
import { readFolders, type Folder } from "./storeSources";

export interface FolderPermissions {
  can_rename?: boolean;
  can_share?: boolean;
  can_add_meetings?: boolean;
  can_remove_meetings?: boolean;
}

export interface FolderMeetingEntry {
  meeting_id: string;
  title?: string;
  date?: string;
  duration_seconds?: number;
  summary_status?: string;
}

export interface FolderRecord extends Folder {
  description?: string | null;
  icon?: string | null;
  meeting_count?: number;
  is_shared?: boolean;
  shared_by?: string | null;
  my_role?: string | null;
  my_permissions?: FolderPermissions | null;
  meetings?: FolderMeetingEntry[];
}

export interface FolderShare {
  shared_with_user_id: string;
  shared_with_name?: string | null;
  role?: string;
}

export interface FolderForm {
  name: string;
  description: string;
  color: string;
  icon: string;
}

export type FolderRole = "reader" | "contributor" | "admin";

export const FOLDER_COLORS: readonly { label: string; value: string }[] = [
  { label: "Bleu", value: "#3b82f6" },
  { label: "Vert", value: "#10b981" },
  { label: "Rouge", value: "#ef4444" },
  { label: "Violet", value: "#8b5cf6" },
  { label: "Orange", value: "#f97316" },
  { label: "Rose", value: "#ec4899" },
  { label: "Cyan", value: "#06b6d4" },
  { label: "Jaune", value: "#eab308" },
  { label: "Gris", value: "#6b7280" },
  { label: "Indigo", value: "#6366f1" },
];

export const FOLDER_ICONS: readonly { label: string; key: string }[] = [
  { label: "Dossier", key: "folder" },
  { label: "Étoile", key: "star" },
  { label: "Travail", key: "work" },
  { label: "Client", key: "person" },
  { label: "Projet", key: "assignment" },
  { label: "Important", key: "priority_high" },
  { label: "Archive", key: "archive" },
  { label: "Favori", key: "favorite" },
];

export const FOLDER_ROLES: readonly { value: FolderRole; label: string; description: string }[] = [
  { value: "reader", label: "Lecteur", description: "Peut voir les réunions du dossier" },
  { value: "contributor", label: "Contributeur", description: "Peut ajouter et retirer des réunions" },
  { value: "admin", label: "Administrateur", description: "Peut modifier et partager le dossier" },
];

export const EMPTY_FOLDER_FORM: FolderForm = { name: "", description: "", color: "#3b82f6", icon: "folder" };

// A missing or unknown role reads as a reader's.
export const folderRoleLabel = (role: string | null | undefined): string => FOLDER_ROLES.find((entry) => entry.value === role)?.label ?? "Lecteur";

export interface FolderService {
  createFolder: (form: FolderForm, parentId: string | null) => Promise<FolderRecord>;
  getFolders: () => Promise<FolderRecord[]>;
  getFolder: (id: string) => Promise<FolderRecord>;
  updateFolder: (id: string, form: FolderForm) => Promise<FolderRecord>;
  deleteFolder: (id: string) => Promise<void>;
  addMeetingToFolder: (id: string, meetingId: string) => Promise<unknown>;
  removeMeetingFromFolder: (id: string, meetingId: string) => Promise<unknown>;
  listMeetingFolders: (meetingId: string) => Promise<FolderRecord[]>;
  shareFolder: (id: string, shareId: string, role: FolderRole, autoShareNewMeetings?: boolean) => Promise<unknown>;
  revokeFolderShare: (id: string, userId: string) => Promise<unknown>;
  listFolderShares: (id: string) => Promise<FolderShare[]>;
  removeFolderFromMySpace: (id: string) => Promise<unknown>;
}

const part = (value: string) => encodeURIComponent(value);

export function createFolderService(api: BackendApi): FolderService {
  return {
    // A blank description is left out of a new folder.
    createFolder: (form, parentId) => {
      const description = form.description.trim();
      return api.post("/api/folders", {
        name: form.name.trim(),
        ...(description === "" ? {} : { description }),
        color: form.color,
        icon: form.icon,
        parent_id: parentId,
      });
    },
    getFolders: () => readFolders(api),
    getFolder: (id) => api.get(`/api/folders/${part(id)}`),
    // An emptied description is sent as "", so the backend forgets the old one.
    updateFolder: (id, form) => api.put(`/api/folders/${part(id)}`, { name: form.name.trim(), description: form.description.trim(), color: form.color, icon: form.icon }),
    deleteFolder: async (id) => {
      await api.delete(`/api/folders/${part(id)}`);
    },
    addMeetingToFolder: (id, meetingId) => api.post(`/api/folders/${part(id)}/meetings`, { meeting_id: meetingId }),
    removeMeetingFromFolder: (id, meetingId) => api.delete(`/api/folders/${part(id)}/meetings/${part(meetingId)}`),
    listMeetingFolders: (meetingId) => api.get(`/api/folders/meeting/${part(meetingId)}/folders`),
    shareFolder: (id, shareId, role, autoShareNewMeetings) =>
      api.post(`/api/folders/${part(id)}/share`, {
        share_id: shareId,
        role,
        ...(autoShareNewMeetings === undefined ? {} : { auto_share_new_meetings: autoShareNewMeetings }),
      }),
    revokeFolderShare: (id, userId) => api.delete(`/api/folders/${part(id)}/share/${part(userId)}`),
    listFolderShares: async (id) => {
      const reply = await api.get(`/api/folders/${part(id)}/shares`);
      return Array.isArray(reply) ? (reply as FolderShare[]) : [];
    },
    removeFolderFromMySpace: (id) => api.delete(`/api/folders/${part(id)}/remove-from-my-space`),
  };
}

export const folderService: FolderService = createFolderService(backendApi);
