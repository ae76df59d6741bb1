// The back office's calls for its organisation screens that the
// organisation service does not hold: the consumption list, the platform's
// templates, every user, and the role and template calls of the
// organisation administration.

import { adminUsersService } from "../../data";
import { orgAdminService, type OrgMemberRole } from "../../data/orgAdminService";
import { organizationService, type OrganizationMeeting, type OrganizationMember, type OrganizationService, type OrgQuota, type OrgTreeNode } from "../../data/organizationService";
import { backendApi } from "../../shell/backend";
import { ALL_USERS_LIMIT, type AdminUser, type UsersPage } from "../users/users";

export interface OrgUsage {
  id: string;
  name: string;
  member_count?: number;
  meetings_count?: number;
  meetings_count_30d?: number;
  ia_minutes_used?: number;
  ia_minutes_used_30d?: number;
}

export interface PlatformTemplate {
  id: string;
  name: string;
  description?: string | null;
  logo_url?: string | null;
}

export interface OrganizationsAdmin {
  orgs: OrganizationService;
  usage: () => Promise<OrgUsage[]>;
  platformTemplates: () => Promise<PlatformTemplate[]>;
  allUsers: () => Promise<AdminUser[]>;
  setMemberRole: (orgId: string, userId: string, role: OrgMemberRole) => Promise<unknown>;
  assignTemplate: (orgId: string, templateId: string) => Promise<unknown>;
  removeTemplate: (orgId: string, templateId: string) => Promise<unknown>;
  // The record page's form: the description goes also when empty, so that
  // a description can be cleared.
  updateRecord: (orgId: string, fields: { name: string; description: string; logo: Blob | null }) => Promise<unknown>;
}

const listOf = <T>(value: unknown, key: string): T[] => {
  if (Array.isArray(value)) return value as T[];
  const inner = typeof value === "object" && value !== null ? (value as Record<string, unknown>)[key] : undefined;
  return Array.isArray(inner) ? (inner as T[]) : [];
};

export const organizationsAdmin: OrganizationsAdmin = {
  orgs: organizationService,
  usage: async () => listOf<OrgUsage>(await backendApi.get("/admin/organizations/quotas?limit=200"), "organizations"),
  platformTemplates: async () => listOf<PlatformTemplate>(await backendApi.get("/admin/templates"), "templates"),
  allUsers: async () => ((await adminUsersService.getAdminUsers(1, ALL_USERS_LIMIT)) as UsersPage).users ?? [],
  setMemberRole: (orgId, userId, role) => orgAdminService.updateMemberRole(orgId, userId, role),
  assignTemplate: (orgId, templateId) => orgAdminService.assignOrgTemplate(orgId, templateId),
  removeTemplate: (orgId, templateId) => orgAdminService.unassignOrgTemplate(orgId, templateId),
  updateRecord: (orgId, { name, description, logo }) => {
    const form = new FormData();
    form.append("name", name);
    form.append("description", description);
    if (logo) form.append("logo", logo);
    return backendApi.put(`/api/organizations/${encodeURIComponent(orgId)}`, form);
  },
};

export interface OrganizationProfile {
  nodes: OrgTreeNode[];
  node: OrgTreeNode;
  members: OrganizationMember[];
  meetings: OrganizationMeeting[];
  assigned: Set<string>;
  templates: PlatformTemplate[];
  users: AdminUser[];
  quota: OrgQuota | null;
}

export type ProfileRead = { state: "ready"; profile: OrganizationProfile } | { state: "missing" } | { state: "failed" };

const settled = <T>(result: PromiseSettledResult<T>): T | undefined => (result.status === "fulfilled" ? result.value : undefined);

// Everything the record page shows, read together. An id the tree does not
// hold is missing whatever the other reads answered; the allowance's
// failure counts as none.
export async function readOrganizationProfile(admin: OrganizationsAdmin, id: string): Promise<ProfileRead> {
  const [tree, members, meetings, assigned, templates, users, quota] = await Promise.allSettled([
    admin.orgs.getAllOrganizationsTree(),
    admin.orgs.getOrganizationMembers(id),
    admin.orgs.getOrganizationMeetings(id),
    admin.orgs.getOrganizationTemplates(id),
    admin.platformTemplates(),
    admin.allUsers(),
    admin.orgs.getOrgQuotaAdmin(id),
  ]);
  const read = settled(tree);
  if (read === undefined) return { state: "failed" };
  const nodes = Array.isArray(read.nodes) ? read.nodes : [];
  const node = nodes.find((candidate) => candidate.id === id);
  if (node === undefined) return { state: "missing" };
  const parts = [members, meetings, assigned, templates, users];
  if (parts.some((part) => part.status === "rejected")) return { state: "failed" };
  return {
    state: "ready",
    profile: {
      nodes,
      node,
      members: listOf<OrganizationMember>(settled(members), "members"),
      meetings: listOf<OrganizationMeeting>(settled(meetings), "meetings"),
      assigned: new Set(listOf<{ template_id?: unknown; id?: unknown }>(settled(assigned), "templates").map((row) => String(row.template_id ?? row.id))),
      templates: listOf<PlatformTemplate>(settled(templates), "templates"),
      users: settled(users) ?? [],
      quota: settled(quota) ?? null,
    },
  };
}

// The backend's `detail` when it is a text, else the error's message.
export function failureText(error: unknown, fallback: string): string {
  const detail = (error as { detail?: unknown } | null)?.detail;
  if (typeof detail === "string" && detail !== "") return detail;
  return error instanceof Error && error.message !== "" ? error.message : fallback;
}
