// "Tickets support": the organisations' tickets on the left, the chosen
// one's discussion on the right. The chosen ticket follows the address
// (`ticket`), and the backend's ticket events keep both sides current.

import { useCallback, useEffect, useRef, useState } from "react";
import { useSearchParams } from "react-router";

import {
  supportTicketService as defaultService,
  ticketIdText,
  ticketMessagesChanged,
  useSupportTicketRealtime,
  type SupportTicket,
  type SupportTicketService,
  type TicketMessage,
  type TicketStatus,
} from "../../data";
import { refusalReason } from "../../shell/backendApi";
import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";
import { ReadFailed } from "../../ui/ReadFailed";
import { SupportTicketList } from "./SupportTicketList";
import { SupportTicketThread } from "./SupportTicketThread";
import { shellTexts, ticketTexts as T } from "../common/texts";

export default function SupportTicketsTab({ service = defaultService }: { service?: SupportTicketService }) {
  const [query, setQuery] = useSearchParams();
  const selectedId = query.get("ticket");
  const notify = useNotification();
  const [tickets, setTickets] = useState<SupportTicket[]>([]);
  const [listLoading, setListLoading] = useState(true);
  const [listFailed, setListFailed] = useState(false);
  const [unreadOnly, setUnreadOnly] = useState(false);
  const [detail, setDetail] = useState<SupportTicket | null>(null);
  const [detailLoading, setDetailLoading] = useState(false);
  const [sending, setSending] = useState(false);
  // Only the latest list read is kept: a toggle can overtake a read.
  const listRead = useRef(0);
  const shownDetail = useRef<SupportTicket | null>(null);
  useEffect(() => {
    shownDetail.current = detail;
  });

  const readList = useCallback(
    (silent: boolean) => {
      const read = ++listRead.current;
      if (!silent) setListLoading(true);
      service
        .listAdminTickets(unreadOnly ? { unreadOnly: true } : {})
        .then((reply) => {
          if (read !== listRead.current) return;
          setTickets(reply.tickets);
          setListFailed(false);
        })
        .catch((error: unknown) => {
          pageLogger.warn(T.listFailed, error);
          if (read === listRead.current) setListFailed(true);
        })
        .finally(() => {
          if (read === listRead.current) setListLoading(false);
        });
    },
    [service, unreadOnly],
  );

  // Each read starts after the render that asked for it.
  useEffect(() => {
    void Promise.resolve().then(() => readList(false));
  }, [readList]);

  // Reading a ticket clears its unread mark in the list. "open" shows the
  // spinner meanwhile; "again" replaces the shown ticket; "live" (the
  // periodic re-read) replaces it only when its messages changed.
  const readDetail = useCallback(
    (ticketId: string, mode: "open" | "again" | "live") => {
      if (mode === "open") setDetailLoading(true);
      service
        .getAdminTicket(ticketId)
        .then((ticket) => {
          setTickets((held) => held.map((entry) => (entry.id === ticketId ? { ...entry, super_has_unread: false } : entry)));
          if (mode !== "live" || ticketMessagesChanged(shownDetail.current, ticket)) setDetail(ticket);
        })
        .catch((error: unknown) => pageLogger.warn(T.detailFailed, error))
        .finally(() => {
          if (mode === "open") setDetailLoading(false);
        });
    },
    [service],
  );

  useEffect(() => {
    if (selectedId) void Promise.resolve().then(() => readDetail(selectedId, "open"));
  }, [selectedId, readDetail]);
  // A ticket read for an earlier choice is not shown for this one.
  const shown = detail && detail.id === selectedId ? detail : null;

  useSupportTicketRealtime({
    viewer: "super_admin",
    selectedId,
    setDetail,
    setTickets,
    refreshList: () => readList(true),
    refreshDetail: (ticketId) => readDetail(ticketId, "live"),
  });

  const choose = (ticketId: string) => {
    const next = new URLSearchParams(query);
    next.set("tab", "support_tickets");
    next.set("ticket", ticketId);
    setQuery(next, { replace: true });
  };

  const send = async (text: string) => {
    if (!selectedId) return;
    setSending(true);
    try {
      const reply = (await service.postAdminTicketMessage(selectedId, text)) as { message?: TicketMessage } | null;
      const message = reply?.message;
      if (message && message.id != null) {
        const added = { ...message, id: ticketIdText(message.id) };
        setDetail((shown) => {
          if (!shown || shown.id !== selectedId) return shown;
          const messages = shown.messages ?? [];
          return messages.some((known) => ticketIdText(known.id) === added.id) ? shown : { ...shown, messages: [...messages, added] };
        });
      }
      readList(true);
    } catch (error) {
      notify.showErrorPopup(T.sendFailed, refusalReason(error, T.sendFailed));
      throw error;
    } finally {
      setSending(false);
    }
  };

  const changeStatus = (status: TicketStatus) => {
    if (!selectedId) return;
    service
      .updateAdminTicketStatus(selectedId, status)
      .then(() => {
        readDetail(selectedId, "again");
        readList(true);
      })
      .catch((error: unknown) => notify.showErrorPopup(T.statusFailed, refusalReason(error, T.statusFailed)));
  };

  const unread = tickets.filter((ticket) => ticket.super_has_unread === true).length;

  return (
    <section className="tickets-tab">
      <header className="admin-toolbar">
        <h2>{T.title}</h2>
        {unread > 0 ? <span className="ticket-chip ticket-chip--unread">{T.unread(unread)}</span> : null}
        <label className="admin-toggle">
          <input type="checkbox" checked={unreadOnly} onChange={(event) => setUnreadOnly(event.target.checked)} /> {T.unreadOnly}
        </label>
        <button type="button" className="admin-button" onClick={() => readList(false)}>
          {T.refresh}
        </button>
      </header>
      <div className="tickets-tab__columns">
        <nav className="tickets-tab__list" aria-label={T.organizations}>
          <h3>{T.organizations}</h3>
          {listLoading && tickets.length === 0 ? (
            <span className="admin-spinner" aria-label={shellTexts.loading} />
          ) : tickets.length === 0 && listFailed ? (
            <ReadFailed text={T.listUnread} onRetry={() => readList(false)} className="admin-error" buttonClassName="admin-button" />
          ) : tickets.length === 0 ? (
            <p>{T.empty}</p>
          ) : (
            <SupportTicketList
              tickets={tickets}
              selectedId={selectedId}
              onChoose={choose}
              isUnread={(ticket) => ticket.super_has_unread === true}
              unreadMark={T.unreadMark} showOrganization
            />
          )}
        </nav>
        <SupportTicketThread ticket={shown} loading={detailLoading} viewer="super_admin" onSend={send} onStatus={changeStatus} sending={sending} />
      </div>
    </section>
  );
}
