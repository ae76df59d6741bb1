// How a ticket thread reads: the author of each message as the viewer sees
// it, the ages and times, and what a server event about tickets changes in
// a ticket list and in the open ticket.

import { formatDayMonth, formatDayShortMonthTime } from "../ui/format";
import type { ServerEvent } from "../shell/serverEvents";
import type { SupportTicket, TicketMessage, TicketViewer } from "./supportTicketService";

const SUPPORT_NAME = "Vantrel Support";
const PREVIEW_LENGTH = 120;

// Ids arrive as text or as numbers; both compare as text.
export const ticketIdText = (id: unknown): string => (typeof id === "string" ? id : typeof id === "number" ? String(id) : "");

const trimmed = (value: string | null | undefined): string => (typeof value === "string" ? value.trim() : "");

export function ticketAuthorLabel(message: TicketMessage, viewer: TicketViewer): string {
  const name = trimmed(message.author_name);
  if (viewer === "org_admin") {
    if (message.author_role === "org_admin") return name || "Vous";
    return name || SUPPORT_NAME;
  }
  if (message.author_role === "super_admin") return name || SUPPORT_NAME;
  // An organisation's author named only "admin" is shown by e-mail.
  if (name !== "" && name.toLowerCase() !== "admin") return name;
  return trimmed(message.author_email) || name || "Admin organisation";
}

const timeOf = (text: string | null | undefined): number | null => {
  if (!text) return null;
  const at = Date.parse(text);
  return Number.isNaN(at) ? null : at;
};

// "à l'instant", "il y a {n} min", "il y a {n}h" up to two days, then the day.
export function formatTicketAge(text: string | null | undefined, now: number = Date.now()): string {
  const at = timeOf(text);
  if (at === null) return "—";
  const minutes = Math.round((now - at) / 60_000);
  if (minutes < 1) return "à l'instant";
  if (minutes < 60) return `il y a ${minutes} min`;
  const hours = Math.round((now - at) / 3_600_000);
  if (hours < 48) return `il y a ${hours}h`;
  return formatDayMonth(at);
}

// "4 mars, 11:30".
export function formatTicketTime(text: string | null | undefined): string {
  const at = timeOf(text);
  return at === null ? "" : formatDayShortMonthTime(at);
}

export interface TicketEventContext {
  // The organisation whose tickets are shown; none on the support side.
  orgId?: string | null;
  viewer: TicketViewer;
  selectedId: string | null;
}

// What an event asks of the page: a silent re-read of the list, and the
// changes to make to the list and to the open ticket.
export interface TicketEventChange {
  refreshList: boolean;
  list?: (tickets: SupportTicket[]) => SupportTicket[];
  detail?: (ticket: SupportTicket | null) => SupportTicket | null;
}

const preview = (body: string): string => (body.length > PREVIEW_LENGTH ? `${body.slice(0, PREVIEW_LENGTH)}…` : body);

const isMessage = (value: unknown): value is TicketMessage =>
  typeof value === "object" && value !== null && (typeof (value as { id?: unknown }).id === "string" || typeof (value as { id?: unknown }).id === "number");

// Null when the event is not about tickets or not for this page.
export function ticketEventChange(event: ServerEvent, context: TicketEventContext): TicketEventChange | null {
  const type = event.type;
  if (typeof type !== "string" || !type.startsWith("support_ticket.")) return null;
  if (context.orgId != null && event.org_id != null && ticketIdText(event.org_id) !== context.orgId) return null;
  const ticketId = event.ticket_id;
  if (typeof ticketId !== "string") return null;

  if (type === "support_ticket.created") return { refreshList: true };

  if (type === "support_ticket.updated") {
    const status = event.status;
    if (typeof status !== "string") return { refreshList: true };
    return {
      refreshList: false,
      list: (tickets) => tickets.map((ticket) => (ticket.id === ticketId ? { ...ticket, status } : ticket)),
      detail: (ticket) => (ticket && ticket.id === ticketId ? { ...ticket, status } : ticket),
    };
  }

  if (type === "support_ticket.message") {
    if (!isMessage(event.message)) return { refreshList: true };
    const message = { ...event.message, id: ticketIdText(event.message.id) };
    const selected = context.selectedId === ticketId;
    const ownFlag = context.viewer === "org_admin" ? "org_has_unread" : "super_has_unread";
    // The other side's message marks an unselected ticket unread.
    const marksUnread = context.viewer === "org_admin" ? message.author_role === "super_admin" : message.author_role === "org_admin";
    return {
      refreshList: false,
      list: (tickets) =>
        tickets.map((ticket) => {
          if (ticket.id !== ticketId) return ticket;
          const changed: SupportTicket = { ...ticket, last_message_preview: preview(message.body ?? ""), last_message_at: message.created_at ?? ticket.last_message_at };
          if (selected) changed[ownFlag] = false;
          else if (marksUnread) changed[ownFlag] = true;
          return changed;
        }),
      detail: (ticket) => {
        if (!ticket || ticket.id !== ticketId) return ticket;
        const messages = ticket.messages ?? [];
        if (messages.some((known) => ticketIdText(known.id) === message.id)) return ticket;
        return { ...ticket, messages: [...messages, message] };
      },
    };
  }
  return null;
}

// A re-read ticket replaces the shown one only when its messages changed:
// a different last message or a different number of them.
export function ticketMessagesChanged(shown: SupportTicket | null, read: SupportTicket): boolean {
  if (!shown || shown.id !== read.id) return true;
  const before = shown.messages ?? [];
  const after = read.messages ?? [];
  if (before.length !== after.length) return true;
  return ticketIdText(before.at(-1)?.id) !== ticketIdText(after.at(-1)?.id);
}
