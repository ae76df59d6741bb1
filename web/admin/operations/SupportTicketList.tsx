// The list of support tickets beside the open discussion: each ticket a
// button with its unread mark, title, status chip, preview and age, the
// chosen one marked current. Both the back office and an organisation's
// support page show it; they differ in whose unread flag counts and in
// whether the organisation is named.

import { formatTicketAge, ticketStatusLabel, type SupportTicket } from "../../data";

export interface SupportTicketListProps {
  tickets: readonly SupportTicket[];
  selectedId: string | null;
  onChoose: (id: string) => void;
  isUnread: (ticket: SupportTicket) => boolean;
  unreadMark: string;
  showOrganization?: boolean;
}

export function SupportTicketList({ tickets, selectedId, onChoose, isUnread, unreadMark, showOrganization = false }: SupportTicketListProps) {
  return (
    <ul>
      {tickets.map((ticket) => (
        <li key={ticket.id}>
          <button
            type="button"
            className={ticket.id === selectedId ? "ticket-card ticket-card--selected" : "ticket-card"}
            aria-current={ticket.id === selectedId ? "true" : undefined}
            onClick={() => onChoose(ticket.id)}
          >
            <span className="ticket-card__title">
              {isUnread(ticket) ? <span className="ticket-card__dot" role="img" aria-label={unreadMark} /> : null}
              {ticket.title}
              <span className={`ticket-chip ticket-chip--${ticket.status ?? "open"}`}>{ticketStatusLabel(ticket.status)}</span>
            </span>
            {showOrganization ? <span className="ticket-card__org">{ticket.organization_name ?? ""}</span> : null}
            <span className="ticket-card__preview">{ticket.last_message_preview ?? ""}</span>
            <span className="ticket-card__time">{formatTicketAge(ticket.last_message_at)}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}
