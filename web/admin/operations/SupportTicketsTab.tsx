// "Tickets support": the organisations' tickets on the left, the chosen
// one's discussion on the right. The chosen ticket follows the address
// (`ticket`), and the backend's ticket events keep both sides current.

import { useMemo, useState } from "react";
import { useSearchParams } from "react-router";

import { supportTicketService as defaultService, type SupportTicketService, type TicketStatus } from "../../data";
import { refusalReason } from "../../shell/backendApi";
import { useNotification } from "../../shell/NotificationProvider";
import { ReadFailed } from "../../ui/ReadFailed";
import { TextButton } from "../../ui/TextButton";
import { SupportTicketList } from "./SupportTicketList";
import { SupportTicketThread } from "./SupportTicketThread";
import { shellTexts } from "../common/texts";
import { ticketTexts as T } from "./texts";
import { useTicketThread, type TicketCalls } from "./useTicketThread";

export default function SupportTicketsTab({ service = defaultService }: { service?: SupportTicketService }) {
  const [query, setQuery] = useSearchParams();
  const selectedId = query.get("ticket");
  const notify = useNotification();
  const [unreadOnly, setUnreadOnly] = useState(false);
  const calls = useMemo<TicketCalls>(
    () => ({
      list: async () => (await service.listAdminTickets(unreadOnly ? { unreadOnly: true } : {})).tickets,
      get: (ticketId) => service.getAdminTicket(ticketId),
      post: (ticketId, text) => service.postAdminTicketMessage(ticketId, text),
    }),
    [service, unreadOnly],
  );
  const { tickets, listLoading, listFailure, shown, detailLoading, sending, readList, readDetail, send } = useTicketThread({
    calls,
    viewer: "super_admin",
    selectedId,
    listLog: T.listFailed,
    detailLog: T.detailFailed,
    sendFailed: T.sendFailed,
  });
  const listFailed = listFailure !== null;

  const choose = (ticketId: string) => {
    const next = new URLSearchParams(query);
    next.set("tab", "support_tickets");
    next.set("ticket", ticketId);
    setQuery(next, { replace: true });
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
        <TextButton className="admin-button" onClick={() => readList(false)} label={T.refresh} />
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
            <SupportTicketList tickets={tickets} selectedId={selectedId} onChoose={choose} isUnread={(ticket) => ticket.super_has_unread === true} unreadMark={T.unreadMark} showOrganization />
          )}
        </nav>
        <SupportTicketThread ticket={shown} loading={detailLoading} viewer="super_admin" onSend={send} onStatus={changeStatus} sending={sending} />
      </div>
    </section>
  );
}
