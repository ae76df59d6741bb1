// Support tickets: an organisation's administrators write to the service's
// support team, and both sides discuss each ticket in a thread. One client
// for both sides; every failure reaches the caller as the REST client's
// rejection.

import type { BackendApi } from "../shell/backendApi";
import { backendApi } from "../shell/backend";

export type TicketStatus = "open" | "in_progress" | "resolved" | "closed";
export type TicketViewer = "org_admin" | "super_admin";

export const TICKET_STATUSES: readonly TicketStatus[] = ["open", "in_progress", "resolved", "closed"];

export const SUPPORT_TICKET_STATUS_LABELS: Record<TicketStatus, string> = {
  open: "Ouvert",
  in_progress: "En cours",
  resolved: "Résolu",
  closed: "Fermé",
};

// A status the page does not know is shown as the backend wrote it.
export const ticketStatusLabel = (status: string | null | undefined): string =>
  status && status in SUPPORT_TICKET_STATUS_LABELS ? SUPPORT_TICKET_STATUS_LABELS[status as TicketStatus] : (status ?? "");

export interface TicketMessage {
  id: string;
  ticket_id?: string;
  author_role?: string;
  author_name?: string | null;
  author_email?: string | null;
  body?: string;
  created_at?: string;
}

export interface SupportTicket {
  id: string;
  title?: string;
  status?: string;
  organization_name?: string | null;
  created_by_name?: string | null;
  last_message_preview?: string | null;
  last_message_at?: string | null;
  org_has_unread?: boolean;
  super_has_unread?: boolean;
  messages?: TicketMessage[];
}

export interface AdminTicketFilter {
  status?: string;
  organizationId?: string;
  unreadOnly?: boolean;
}

export interface AdminTicketList {
  tickets: SupportTicket[];
  unread_count: number;
}

export interface SupportTicketService {
  listOrgTickets(orgId: string): Promise<SupportTicket[]>;
  getOrgTicket(orgId: string, ticketId: string): Promise<SupportTicket>;
  createOrgTicket(orgId: string, title: string, body: string): Promise<SupportTicket>;
  postOrgTicketMessage(orgId: string, ticketId: string, body: string): Promise<unknown>;
  getOrgTicketUnreadCount(orgId: string): Promise<number>;
  listAdminTickets(filter?: AdminTicketFilter): Promise<AdminTicketList>;
  getAdminTicket(ticketId: string): Promise<SupportTicket>;
  postAdminTicketMessage(ticketId: string, body: string): Promise<unknown>;
  updateAdminTicketStatus(ticketId: string, status: TicketStatus): Promise<unknown>;
}

const part = (value: string) => encodeURIComponent(value);

// The tickets of a reply that is a list, or an object holding `tickets`.
function ticketsOf(reply: unknown): SupportTicket[] {
  if (Array.isArray(reply)) return reply as SupportTicket[];
  const tickets = (reply as { tickets?: unknown } | null)?.tickets;
  return Array.isArray(tickets) ? (tickets as SupportTicket[]) : [];
}

function countOf(reply: unknown): number {
  const count = (reply as { unread_count?: unknown } | null)?.unread_count;
  return typeof count === "number" && Number.isFinite(count) ? count : 0;
}

export function createSupportTicketService(api: BackendApi): SupportTicketService {
  const orgPath = (orgId: string) => `/api/org/${part(orgId)}/support-tickets`;
  return {
    listOrgTickets: async (orgId) => ticketsOf(await api.get(orgPath(orgId))),
    getOrgTicket: (orgId, ticketId) => api.get(`${orgPath(orgId)}/${part(ticketId)}`),
    createOrgTicket: (orgId, title, body) => api.post(orgPath(orgId), { title, body }),
    postOrgTicketMessage: (orgId, ticketId, body) => api.post(`${orgPath(orgId)}/${part(ticketId)}/messages`, { body }),
    getOrgTicketUnreadCount: async (orgId) => countOf(await api.get(`${orgPath(orgId)}/unread-count`)),
    listAdminTickets: async (filter = {}) => {
      const query = new URLSearchParams();
      if (filter.status) query.set("status", filter.status);
      if (filter.organizationId) query.set("organization_id", filter.organizationId);
      if (filter.unreadOnly) query.set("unread_only", "true");
      const text = query.toString();
      const reply = await api.get(`/admin/support-tickets${text ? `?${text}` : ""}`);
      return { tickets: ticketsOf(reply), unread_count: countOf(reply) };
    },
    getAdminTicket: (ticketId) => api.get(`/admin/support-tickets/${part(ticketId)}`),
    postAdminTicketMessage: (ticketId, body) => api.post(`/admin/support-tickets/${part(ticketId)}/messages`, { body }),
    updateAdminTicketStatus: (ticketId, status) => api.patch(`/admin/support-tickets/${part(ticketId)}/status`, { status }),
  };
}

export const supportTicketService = createSupportTicketService(backendApi);
