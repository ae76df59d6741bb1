// One ticket's discussion, as both sides show it: the header with its
// status, the messages (the viewer's own on the right), and the composer,
// which a closed ticket does not have.

import { useEffect, useRef, useState } from "react";

import { formatTicketTime, ticketAuthorLabel, ticketStatusLabel, TICKET_STATUSES, type SupportTicket, type TicketStatus, type TicketViewer } from "../../data";
import { ticketTexts as T } from "./texts";

import "./supportTickets.css";

export interface SupportTicketThreadProps {
  ticket: SupportTicket | null;
  loading: boolean;
  viewer: TicketViewer;
  onSend: (text: string) => void | Promise<void>;
  onStatus?: (status: TicketStatus) => void;
  sending: boolean;
}

export function SupportTicketThread({ ticket, loading, viewer, onSend, onStatus, sending }: SupportTicketThreadProps) {
  const [text, setText] = useState("");
  const end = useRef<HTMLDivElement>(null);
  const count = ticket?.messages?.length ?? 0;

  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [ticket?.id, count]);

  if (loading)
    return (
      <div className="ticket-thread ticket-thread--empty" aria-busy="true">
        <span className="admin-spinner" aria-label={T.loading} />
      </div>
    );
  if (!ticket) return <div className="ticket-thread ticket-thread--empty">{T.pick}</div>;

  const blank = text.trim() === "";
  const send = () => {
    if (blank || sending) return;
    const sent = text;
    // A failed send keeps the text; the caller reports the failure.
    void Promise.resolve(onSend(sent)).then(
      () => setText((now) => (now === sent ? "" : now)),
      () => undefined,
    );
  };

  return (
    <div className="ticket-thread">
      <header className="ticket-thread__header">
        <h2>
          {ticket.title} <span className={`ticket-chip ticket-chip--${ticket.status ?? "open"}`}>{ticketStatusLabel(ticket.status)}</span>
        </h2>
        <p>
          {ticket.organization_name ?? ""}
          {ticket.created_by_name ? ` · ${ticket.created_by_name}` : ""}
        </p>
        {viewer === "super_admin" && onStatus ? (
          <div className="ticket-thread__statuses" role="group" aria-label={T.statuses}>
            {TICKET_STATUSES.map((status) => (
              <button
                key={status}
                type="button"
                className={status === ticket.status ? "ticket-chip ticket-chip--filled" : "ticket-chip"}
                aria-pressed={status === ticket.status}
                onClick={() => onStatus(status)}
              >
                {ticketStatusLabel(status)}
              </button>
            ))}
          </div>
        ) : null}
      </header>
      <ol className="ticket-thread__messages" aria-label={T.messages}>
        {(ticket.messages ?? []).map((message) => (
          <li key={message.id} className={message.author_role === viewer ? "ticket-message ticket-message--own" : "ticket-message"}>
            <p className="ticket-message__meta">
              {ticketAuthorLabel(message, viewer)} · {formatTicketTime(message.created_at)}
            </p>
            <p className="ticket-message__body">{message.body}</p>
          </li>
        ))}
      </ol>
      <div ref={end} />
      {ticket.status === "closed" ? (
        <p className="ticket-thread__closed">{T.closed}</p>
      ) : (
        <div className="ticket-thread__composer">
          <textarea
            className="admin-input"
            rows={2}
            placeholder={T.placeholder}
            aria-label={T.placeholder}
            value={text}
            onChange={(event) => setText(event.target.value)}
            onInput={(event) => {
              const area = event.currentTarget;
              area.rows = Math.min(6, Math.max(2, area.value.split("\n").length));
            }}
            onKeyDown={(event) => {
              if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
                event.preventDefault();
                send();
              }
            }}
          />
          <button type="button" className="admin-button admin-button--primary" disabled={blank || sending} onClick={send}>
            {T.send}
          </button>
        </div>
      )}
    </div>
  );
}
