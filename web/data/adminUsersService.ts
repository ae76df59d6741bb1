// The back office's calls on the accounts: the list, the figures, one
// account's details, its status, its removal, a new account and its
// picture. Each checks the session first and refuses an empty reply.

import type { BackendApi } from "../shell/backendApi";
import { backendApi, verifyTokenValidity } from "../shell/backend";
import { meetingsTexts as texts } from "./meetingsTexts";

export interface AdminUsersServiceParts {
  api: BackendApi;
  verify: () => Promise<boolean>;
}

type JsonRecord = Record<string, unknown>;

const isRecord = (value: unknown): value is JsonRecord => typeof value === "object" && value !== null && !Array.isArray(value);

const isEmptyReply = (reply: unknown): boolean => reply === undefined || reply === null || reply === "";

const userPath = (userId: string | number): string => `/admin/users/${encodeURIComponent(String(userId))}`;

export function createAdminUsersService({ api, verify }: AdminUsersServiceParts) {
  async function adminCall<T = unknown>(call: () => Promise<unknown>): Promise<T> {
    if (!(await verify())) throw new Error(texts.invalidToken);
    const reply = await call();
    if (isEmptyReply(reply)) throw new Error(texts.invalidReply);
    return reply as T;
  }

  return {
    getAdminUsers(page = 1, limit = 50, search?: string, sortBy?: string, sortOrder?: string): Promise<unknown> {
      const query = new URLSearchParams({ page: String(page), limit: String(limit) });
      if (sortBy) query.append("sort_by", sortBy);
      if (sortOrder) query.append("sort_order", sortOrder);
      if (search) query.append("search", search);
      return adminCall(() => api.get(`/admin/users?${query.toString()}`));
    },
    getAdminStats: (): Promise<unknown> => adminCall(() => api.get("/admin/stats")),
    getAdminUserDetails: (userId: string | number): Promise<unknown> => adminCall(() => api.get(`${userPath(userId)}/details`)),
    toggleAdminUserStatus: (userId: string | number): Promise<unknown> => adminCall(() => api.post(`${userPath(userId)}/toggle-status`, {})),
    deleteAdminUser: (userId: string | number): Promise<unknown> => adminCall(() => api.delete(userPath(userId))),
    createAdminUser: (fields: JsonRecord): Promise<unknown> => adminCall(() => api.post("/admin/users", fields)),
    async uploadAdminUserPicture(userId: string | number, file: Blob): Promise<{ profile_picture_url: string } & JsonRecord> {
      const form = new FormData();
      form.append("file", file);
      const reply = await adminCall(() => api.post(`${userPath(userId)}/profile-picture`, form, true));
      if (!isRecord(reply) || !reply.profile_picture_url) throw new Error(texts.invalidPictureReply);
      return reply as { profile_picture_url: string } & JsonRecord;
    },
  };
}

export type AdminUsersService = ReturnType<typeof createAdminUsersService>;

// The page's own, on the page's backend client and session.
export const adminUsersService: AdminUsersService = createAdminUsersService({ api: backendApi, verify: verifyTokenValidity });
