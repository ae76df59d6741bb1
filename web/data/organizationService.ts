// The backend calls for organisations, their members, their shared meetings
// and their templates, and the helpers over the organisation tree. The
// service keeps no state; every failure reaches the caller as the REST
// client's rejection.

import type { BackendApi } from "../shell/backendApi";
import { backendApi } from "../shell/backend";
import { ownPicture } from "../shell/imageUrls";
import { settings } from "../shell/settings";
import { ancestorsOf } from "./treeWalk";

export interface OrgTreeNode {
  id: string;
  name: string;
  description?: string | null;
  organization_code?: string | null;
  parent_organization_id?: string | null;
  root_id?: string | null;
  depth: number;
  logo_url?: string | null;
  brand_color?: string | null;
  is_active?: boolean;
  has_admin?: boolean;
  member_count?: number;
  sub_org_count?: number;
  meeting_count_30d?: number;
  minutes_30d?: number;
  last_activity_at?: string | null;
  quota_minutes_own?: number;
  created_at?: string | null;
  [field: string]: unknown;
}

export interface Organization {
  id: string;
  name: string;
  description?: string | null;
  logo_url?: string | null;
  brand_color?: string | null;
  organization_code: string;
  created_at: string;
  updated_at: string;
  is_active?: boolean;
  member_count?: number;
  meeting_count?: number;
  [field: string]: unknown;
}

export interface OrganizationMember {
  id: string;
  user_id: string;
  user_email?: string;
  user_full_name?: string | null;
  user_profile_picture_url?: string | null;
  user_avatar_variant?: string | null;
  role: string;
  joined_at?: string;
  [field: string]: unknown;
}

export interface CrossOrgMembership {
  user_id: string;
  email?: string;
  full_name?: string | null;
  profile_picture_url?: string | null;
  organization_id: string;
  organization_name?: string;
  role: string;
  minutes_used?: number;
  [field: string]: unknown;
}

export interface OrganizationMeeting {
  id: string;
  meeting_id?: string;
  meeting_title?: string;
  shared_by?: string | number | null;
  shared_by_name?: string;
  shared_by_profile_picture?: string | null;
  shared_at?: string;
  meeting_duration_seconds?: number;
  permissions?: unknown;
  [field: string]: unknown;
}

export interface OrgQuota {
  record?: { monthly_minutes_included: number; notes?: string | null };
  summary: {
    has_quota: boolean;
    inherited: boolean;
    source_org_name?: string | null;
    minutes_used: number;
    monthly_minutes_included: number;
    percent_used: number;
  };
}

export interface OrganizationForm {
  name: string;
  description?: string;
  logo?: Blob | null;
}

export interface OrganizationService {
  createOrganization: (form: OrganizationForm) => Promise<Organization>;
  getAllOrganizations: () => Promise<Organization[]>;
  getAllOrganizationsTree: () => Promise<{ nodes: OrgTreeNode[] }>;
  getCrossOrgMembers: (days?: number) => Promise<{ memberships: CrossOrgMembership[] }>;
  getOrgQuotaAdmin: (id: string) => Promise<OrgQuota>;
  setOrgQuotaAdmin: (id: string, monthlyMinutesIncluded: number, notes: string | null) => Promise<unknown>;
  deleteOrgQuotaAdmin: (id: string) => Promise<unknown>;
  getUserOrganizationsAdmin: (userId: string) => Promise<Organization[]>;
  updateOrganization: (id: string, form: Partial<OrganizationForm>) => Promise<unknown>;
  deleteOrganization: (id: string) => Promise<unknown>;
  addMemberToOrganization: (id: string, userId: string) => Promise<unknown>;
  removeMemberFromOrganization: (id: string, userId: string) => Promise<unknown>;
  getOrganizationMembers: (id: string) => Promise<OrganizationMember[]>;
  getMyOrganizations: () => Promise<Organization[]>;
  shareMeetingWithOrganization: (meetingId: string, organizationId: string, permissions: Record<string, unknown>) => Promise<unknown>;
  getOrganizationMeetings: (id: string) => Promise<OrganizationMeeting[]>;
  assignTemplateToOrganization: (id: string, templateId: string) => Promise<unknown>;
  getOrganizationTemplates: (id: string) => Promise<{ template_id: string; [field: string]: unknown }[]>;
}

const part = (value: string) => encodeURIComponent(value);

function formOf(form: Partial<OrganizationForm>): FormData {
  const data = new FormData();
  if (form.name !== undefined) data.append("name", form.name);
  if (form.description !== undefined && form.description !== "") data.append("description", form.description);
  if (form.logo) data.append("logo", form.logo);
  return data;
}

export function createOrganizationService(api: BackendApi): OrganizationService {
  return {
    createOrganization: (form) => api.post("/api/organizations", formOf(form), true),
    getAllOrganizations: () => api.get("/api/organizations"),
    getAllOrganizationsTree: () => api.get("/api/admin/organizations/tree"),
    getCrossOrgMembers: (days = 30) => api.get(`/api/admin/organizations/members-cross-org?days=${String(days)}`),
    getOrgQuotaAdmin: (id) => api.get(`/api/admin/organizations/${part(id)}/quota`),
    setOrgQuotaAdmin: (id, monthlyMinutesIncluded, notes) => api.patch(`/api/admin/organizations/${part(id)}/quota`, { monthly_minutes_included: monthlyMinutesIncluded, notes }),
    deleteOrgQuotaAdmin: (id) => api.delete(`/api/admin/organizations/${part(id)}/quota`),
    getUserOrganizationsAdmin: (userId) => api.get(`/api/admin/users/${part(userId)}/organizations`),
    updateOrganization: (id, form) => api.put(`/api/organizations/${part(id)}`, formOf(form)),
    deleteOrganization: (id) => api.delete(`/api/organizations/${part(id)}`),
    addMemberToOrganization: (id, userId) => api.post(`/api/organizations/${part(id)}/members`, { user_id: userId }),
    removeMemberFromOrganization: (id, userId) => api.delete(`/api/organizations/${part(id)}/members/${part(userId)}`),
    getOrganizationMembers: (id) => api.get(`/api/organizations/${part(id)}/members`),
    getMyOrganizations: () => api.get("/api/me/organizations"),
    shareMeetingWithOrganization: (meetingId, organizationId, permissions) => api.post(`/api/meetings/${part(meetingId)}/share-organization`, { organization_id: organizationId, permissions }),
    getOrganizationMeetings: (id) => api.get(`/api/organizations/${part(id)}/meetings`),
    assignTemplateToOrganization: (id, templateId) => api.post(`/api/organizations/${part(id)}/templates`, { template_id: templateId }),
    getOrganizationTemplates: (id) => api.get(`/api/organizations/${part(id)}/templates`),
  };
}

export const organizationService: OrganizationService = createOrganizationService(backendApi);

// A logo's address: nothing for none, an "http…" address as it is, a path
// joined to the service's public web origin with exactly one "/"; nothing
// for a logo on another site than the backend's or the maker's.
export function getOrganizationLogoUrl(url: string | null | undefined, origin: string = settings.publicWebOrigin): string | null {
  if (url === null || url === undefined || url === "") return null;
  if (url.startsWith("http")) return ownPicture(url);
  return ownPicture(`${origin.replace(/\/+$/, "")}/${url.replace(/^\/+/, "")}`);
}

const frenchOrder = new Intl.Collator("fr");
const byName = (a: OrgTreeNode, b: OrgTreeNode) => frenchOrder.compare(a.name, b.name);

// Parent id -> its children, each list in French name order; roots are not
// indexed under anything.
export function indexAdminOrgChildren(nodes: readonly OrgTreeNode[]): Map<string, OrgTreeNode[]> {
  const index = new Map<string, OrgTreeNode[]>();
  for (const node of nodes) {
    const parent = node.parent_organization_id;
    if (parent === null || parent === undefined || parent === "") continue;
    const siblings = index.get(parent);
    if (siblings) siblings.push(node);
    else index.set(parent, [node]);
  }
  for (const siblings of index.values()) siblings.sort(byName);
  return index;
}

// The ancestors of a node, root first; the chain stops at a missing parent
// and at a node met twice.
export function buildOrgAncestors(id: string, byId: ReadonlyMap<string, OrgTreeNode>): OrgTreeNode[] {
  return ancestorsOf(id, byId, (node) => node.parent_organization_id);
}

// Every descendant of a node, by depth, then by name in French order. A
// node is listed once even when the index holds a cycle.
export function getOrgDescendants(id: string, childrenIndex: ReadonlyMap<string, readonly OrgTreeNode[]>): OrgTreeNode[] {
  const found: { node: OrgTreeNode; level: number }[] = [];
  const seen = new Set<string>([id]);
  let frontier = [id];
  for (let level = 1; frontier.length > 0; level += 1) {
    const next: string[] = [];
    for (const parent of frontier) {
      for (const child of childrenIndex.get(parent) ?? []) {
        if (seen.has(child.id)) continue;
        seen.add(child.id);
        found.push({ node: child, level });
        next.push(child.id);
      }
    }
    frontier = next;
  }
  const depthOf = ({ node, level }: { node: OrgTreeNode; level: number }) => (typeof node.depth === "number" ? node.depth : level);
  return found.sort((a, b) => depthOf(a) - depthOf(b) || byName(a.node, b.node)).map(({ node }) => node);
}

export function treeNodeToOrganization(node: OrgTreeNode, now: () => Date = () => new Date()): Organization {
  const created = node.created_at ?? null;
  const stamp = now().toISOString();
  return {
    id: node.id,
    name: node.name,
    description: node.description,
    logo_url: node.logo_url,
    brand_color: node.brand_color,
    organization_code: node.organization_code ?? "",
    created_at: created ?? stamp,
    updated_at: created ?? stamp,
    is_active: node.is_active,
    member_count: node.member_count,
    meeting_count: node.meeting_count_30d,
  };
}
