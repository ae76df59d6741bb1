// Every call of the organisation administration: one organisation, its
// sub-organisations, members, folders, templates, dictionary, metrics,
// alerts, allowance and journal. Failures reach the caller as the REST
// client's rejection.

import type { BackendApi } from "../shell/backendApi";
import { backendApi } from "../shell/backend";

export interface OrgAdminScope {
  is_super_admin: boolean;
  org_ids: string[];
  entry_org_id: string | null;
}

export interface OrgSummary {
  id?: string;
  name?: string;
  logo_url?: string | null;
  brand_color?: string | null;
  [field: string]: unknown;
}

export interface OrgContributor {
  user_id: string | number;
  email?: string;
  full_name?: string | null;
  profile_picture_url?: string | null;
  minutes?: number;
}

export interface OrgDashboard {
  org?: OrgSummary;
  metrics?: {
    nb_members?: number;
    nb_meetings?: number;
    total_minutes?: number;
    sub_org_count?: number;
    timeline?: { date: string; minutes: number }[];
    top_contributors?: OrgContributor[];
  };
}

export interface OrgBreadcrumb {
  path?: { id: string; name: string }[];
  root_org_id?: string | null;
}

export interface OrgQuota {
  has_quota?: boolean;
  inherited?: boolean;
  source_org_name?: string | null;
  monthly_minutes_included?: number;
  minutes_used?: number;
  percent_used?: number;
  over_quota?: boolean;
  overage_minutes?: number;
  projected_overage?: number | null;
  projected_minutes_end_of_period?: number | null;
  days_remaining?: number;
}

export interface OrgTreeNode {
  id: string;
  name?: string;
  parent_organization_id?: string | null;
  depth?: number;
  logo_url?: string | null;
  brand_color?: string | null;
  member_count?: number;
  folder_count?: number;
  template_count?: number;
  [field: string]: unknown;
}

// A member's role in an organisation, as the organisation's routes take it.
export type OrgMemberRole = "admin" | "membre";

export interface OrgMember {
  user_id: string | number;
  email?: string;
  full_name?: string | null;
  profile_picture_url?: string | null;
  organization_id?: string;
  organization_name?: string;
  // "admin" or "membre".
  role?: string;
  joined_at?: string | null;
  minutes_used?: number;
  nb_meetings?: number;
}

export interface OrgAlert {
  id: string | number;
  [field: string]: unknown;
}

export interface OrgAuditEvent {
  id?: string | number;
  [field: string]: unknown;
}

export interface MembersQuery {
  includeDescendants?: boolean;
  subOrgId?: string;
  role?: string;
}

export interface AlertsQuery {
  days?: number;
  limit?: number;
  unreadOnly?: boolean;
  includeDescendants?: boolean;
}

export interface AuditQuery {
  limit?: number;
  offset?: number;
  since?: string;
  actorId?: string;
  action?: string;
  includeDescendants?: boolean;
}

export interface InviteRow {
  email: string;
  role: string;
  sub_org_ids: string[];
}

const part = (value: string) => encodeURIComponent(value);

// "?a=1&b=2" of the values given, or "" when there is none.
function query(values: Record<string, string | number | boolean | undefined | null>): string {
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(values)) {
    if (value === undefined || value === null || value === "") continue;
    search.set(key, String(value));
  }
  const text = search.toString();
  return text ? `?${text}` : "";
}

const flag = (value: boolean | undefined): string | undefined => (value === undefined ? undefined : value ? "true" : "false");

export function createOrgAdminService(api: BackendApi) {
  const org = (id: string) => `/api/org/${part(id)}`;
  return {
    getAdminScope: () => api.get<OrgAdminScope>("/api/org/admin-scope"),
    getOrgDashboard: (id: string, days = 30) => api.get<OrgDashboard>(`${org(id)}/dashboard${query({ days })}`),
    getOrgTree: (id: string) => api.get<{ nodes?: OrgTreeNode[] }>(`${org(id)}/tree`),
    getOrgMembers: (id: string, options: MembersQuery = {}) =>
      api.get<{ members?: OrgMember[] }>(`${org(id)}/members${query({ include_descendants: flag(options.includeDescendants), sub_org_id: options.subOrgId, role: options.role })}`),
    createSubOrganization: (id: string, body: { name: string; description?: string; brand_color?: string | null }) => api.post<OrgSummary>(`${org(id)}/sub-organizations`, body),
    updateOrg: (id: string, body: { name?: string; brand_color?: string | null; parent_organization_id?: string | null }) => api.patch(org(id), body),
    deleteOrg: (id: string) => api.delete(org(id)),
    uploadOrgLogo: (id: string, file: File) => {
      const form = new FormData();
      form.append("logo", file);
      return api.post(`${org(id)}/logo`, form, true);
    },
    inviteOrgMember: (id: string, row: InviteRow) => api.post(`${org(id)}/members`, row),
    updateMemberRole: (id: string, userId: string, role: OrgMemberRole) => api.patch(`${org(id)}/members/${part(userId)}`, { role }),
    removeOrgMember: (id: string, userId: string) => api.delete(`${org(id)}/members/${part(userId)}`),
    getOrgBreadcrumb: (id: string) => api.get<OrgBreadcrumb>(`${org(id)}/breadcrumb`),
    getAvailableMembers: (id: string) => api.get<{ available_members?: OrgMember[] }>(`${org(id)}/available-members`),
    getOrgFolders: (id: string, includeDescendants = false) => api.get<{ folders?: unknown[] }>(`${org(id)}/folders${includeDescendants ? "?include_descendants=true" : ""}`),
    createOrgFolder: (id: string, form: Record<string, unknown>) => api.post(`${org(id)}/folders`, form),
    updateOrgFolder: (id: string, folderId: string, form: Record<string, unknown>) => api.patch(`${org(id)}/folders/${part(folderId)}`, form),
    deleteOrgFolder: (id: string, folderId: string) => api.delete(`${org(id)}/folders/${part(folderId)}`),
    getFolderShares: (folderId: string) => api.get<unknown[]>(`/api/folders/${part(folderId)}/shares`),
    getOrgTemplates: (id: string) => api.get<{ templates?: unknown[] }>(`${org(id)}/templates`),
    assignOrgTemplate: (id: string, templateId: string) => api.post(`${org(id)}/templates`, { template_id: templateId }),
    unassignOrgTemplate: (id: string, templateId: string) => api.delete(`${org(id)}/templates/${part(templateId)}`),
    getOrgMetricsTimeseries: (id: string, metric: string, days = 30) => api.get<{ points?: unknown[] }>(`${org(id)}/metrics/timeseries${query({ metric, days })}`),
    getOrgMetricsBreakdown: (id: string, days = 30) => api.get<{ breakdown?: unknown[] }>(`${org(id)}/metrics/breakdown${query({ days })}`),
    getOrgAlerts: (id: string, options: AlertsQuery = {}) =>
      api.get<{ alerts?: OrgAlert[] }>(
        `${org(id)}/alerts${query({ days: options.days ?? 30, limit: options.limit ?? 50, unread_only: options.unreadOnly ? "true" : undefined, include_descendants: flag(options.includeDescendants) })}`,
      ),
    getOrgAlertsUnreadCount: async (id: string, includeDescendants = true): Promise<number> => {
      const reply = await api.get<{ unread_count?: unknown }>(`${org(id)}/alerts/unread-count${query({ include_descendants: flag(includeDescendants) })}`);
      return typeof reply?.unread_count === "number" ? reply.unread_count : 0;
    },
    markOrgAlertRead: (id: string, alertId: string) => api.patch(`${org(id)}/alerts/${part(alertId)}/read`, {}),
    markAllOrgAlertsRead: (id: string) => api.post(`${org(id)}/alerts/mark-all-read`, {}),
    bulkInviteOrgMembers: (id: string, rows: InviteRow[]) => api.post<{ invited?: number; skipped?: { line: number; email: string; reason: string }[] }>(`${org(id)}/members/bulk-invite`, { rows }),
    getOrgQuota: (id: string) => api.get<OrgQuota>(`${org(id)}/quota`),
    getOrgAuditLog: (id: string, options: AuditQuery = {}) =>
      api.get<{ events?: OrgAuditEvent[]; has_more?: boolean }>(
        `${org(id)}/audit-log${query({
          limit: options.limit || undefined,
          offset: options.offset || undefined,
          since: options.since,
          actor_id: options.actorId,
          action: options.action,
          include_descendants: flag(options.includeDescendants),
        })}`,
      ),
    getOrgDictionary: (id: string) => api.get<{ entries?: { id: string | number; word: string }[] }>(`${org(id)}/dictionary`),
    addOrgDictionaryWord: (id: string, word: string) => api.post<{ id: string | number; word: string }>(`${org(id)}/dictionary`, { word }),
    deleteOrgDictionaryWord: (id: string, entryId: string) => api.delete(`${org(id)}/dictionary/${part(entryId)}`),
  };
}

export type OrgAdminService = ReturnType<typeof createOrgAdminService>;
export const orgAdminService: OrgAdminService = createOrgAdminService(backendApi);
