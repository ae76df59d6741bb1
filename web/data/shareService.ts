// The backend calls for sharing meetings and for the contact list. Every
// call but getReceivedFolderShares logs its failure and passes it on.

import type { BackendApi } from "../shell/backendApi";
import { backendApi } from "../shell/backend";
import { formatImageUrl } from "../shell/imageUrls";
import { pageLogger } from "../shell/pageLogger";
import type { Meeting } from "./meeting";

export type ShareRole = "reader" | "editor";

// What a recipient may do with a shared meeting.
export interface ShareGrant {
  role: ShareRole;
  includeTranscript: boolean;
}

export interface Contact {
  id: string;
  contact_user_id?: string;
  contact_name?: string;
  contact_email?: string;
  contact_share_id?: string;
  contact_profile_picture?: string | null;
  profile_picture_url?: string | null;
  [field: string]: unknown;
}

export interface ShareHistoryItem {
  contact_profile_picture?: string | null;
  profile_picture_url?: string | null;
  [field: string]: unknown;
}

export interface ReceivedFolderShare {
  owner_profile_picture?: string | null;
  [field: string]: unknown;
}

export const PERMISSIONS_UPDATED = "Permissions mises à jour avec succès";

export interface ShareService {
  getShareId: () => Promise<{ share_id: string }>;
  shareMeeting: (meetingId: string, shareId: string, role?: ShareRole, includeTranscript?: boolean) => Promise<unknown>;
  getShareHistory: () => Promise<ShareHistoryItem[]>;
  getReceivedFolderShares: () => Promise<ReceivedFolderShare[]>;
  getSharedWithMe: () => Promise<Meeting[]>;
  revokeShare: (meetingId: string, userId: string) => Promise<unknown>;
  // Revokes the recipient's share, then shares again with `next`. When that
  // share fails, the recipient gets the `previous` grant back before the
  // failure is passed on, so a failed change never silently ends access.
  updateSharePermissions: (meetingId: string, userId: string, shareId: string, next: ShareGrant, previous: ShareGrant) => Promise<{ success: true; message: string }>;
  getContacts: () => Promise<Contact[]>;
  deleteContact: (contactId: string) => Promise<unknown>;
  addContact: (shareId: string) => Promise<unknown>;
}

const pictureOf = (item: { contact_profile_picture?: string | null; profile_picture_url?: string | null }) => formatImageUrl(item.contact_profile_picture ?? item.profile_picture_url ?? null);

const listOf = <T>(reply: unknown): T[] => (Array.isArray(reply) ? (reply as T[]) : []);

export function createShareService(api: BackendApi): ShareService {
  // The call's result; its failure logged and passed on.
  async function logged<T>(name: string, call: () => Promise<T>): Promise<T> {
    try {
      return await call();
    } catch (error) {
      pageLogger.error(`[shareService] ${name} failed:`, error);
      throw error;
    }
  }

  const shareMeeting: ShareService["shareMeeting"] = (meetingId, shareId, role = "reader", includeTranscript = false) =>
    logged("shareMeeting", () => api.post(`/api/meetings/${encodeURIComponent(meetingId)}/share`, { share_id: shareId, role, include_transcript: includeTranscript }));

  const revokeShare: ShareService["revokeShare"] = (meetingId, userId) =>
    logged("revokeShare", () => api.delete(`/api/meetings/${encodeURIComponent(meetingId)}/shares/${encodeURIComponent(userId)}`));

  return {
    getShareId: () => logged("getShareId", () => api.get<{ share_id: string }>("/api/me/share-id")),

    shareMeeting,

    getShareHistory: () =>
      logged("getShareHistory", async () => listOf<ShareHistoryItem>(await api.get("/api/me/shares/history")).map((item) => ({ ...item, contact_profile_picture: pictureOf(item) }))),

    async getReceivedFolderShares() {
      try {
        return listOf<ReceivedFolderShare>(await api.get("/api/me/folder-shares/received")).map((item) => ({
          ...item,
          owner_profile_picture: formatImageUrl(item.owner_profile_picture ?? null),
        }));
      } catch {
        return [];
      }
    },

    getSharedWithMe: () => logged("getSharedWithMe", async () => listOf<Meeting>(await api.get("/api/meetings/shared-with-me"))),

    revokeShare,

    updateSharePermissions: (meetingId, userId, shareId, next, previous) =>
      logged("updateSharePermissions", async () => {
        await revokeShare(meetingId, userId);
        try {
          await shareMeeting(meetingId, shareId, next.role, next.includeTranscript);
        } catch (error) {
          try {
            await shareMeeting(meetingId, shareId, previous.role, previous.includeTranscript);
          } catch (restore) {
            pageLogger.error("[shareService] previous share could not be restored:", restore);
          }
          throw error;
        }
        return { success: true as const, message: PERMISSIONS_UPDATED };
      }),

    getContacts: () => logged("getContacts", async () => listOf<Contact>(await api.get("/api/me/contacts")).map((contact) => ({ ...contact, contact_profile_picture: pictureOf(contact) }))),

    deleteContact: (contactId) => logged("deleteContact", () => api.delete(`/api/me/contacts/${encodeURIComponent(contactId)}`)),

    addContact: (shareId) => logged("addContact", () => api.post("/api/me/contacts", { share_id: shareId })),
  };
}

export const shareService: ShareService = createShareService(backendApi);
