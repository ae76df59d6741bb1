// "Support Vantrel": the organisation's tickets on the left, the chosen
// one's discussion on the right, and the form of a new ticket. The chosen
// ticket follows the address (`ticket`); the backend's ticket events for
// this organisation keep both sides current.

import { useCallback, useMemo, useState } from "react";
import { useSearchParams } from "react-router";

import { SupportTicketList, SupportTicketThread, useTicketThread, type TicketCalls } from "../admin";
import { AlertText } from "../ui/AlertText";
import { AdminModal } from "../ui/AskDialog";
import { DialogFooterButtons } from "../ui/DialogFooterButtons";
import { TextButton } from "../ui/TextButton";
import { supportTicketService as defaultService, ticketIdText, type SupportTicketService } from "../data";
import { supportTexts as T } from "./orgActivityTexts";

import "./orgActivity.css";

// The id of a created ticket, whether the reply is the ticket or holds it.
function createdId(reply: unknown): string {
  const record = reply as { id?: unknown; ticket?: { id?: unknown } } | null;
  return ticketIdText(record?.id) || ticketIdText(record?.ticket?.id);
}

function NewTicketDialog({ open, onClose, onCreate }: { open: boolean; onClose: () => void; onCreate: (title: string, body: string) => Promise<void> }) {
  const [title, setTitle] = useState("");
  const [body, setBody] = useState("");
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const ready = title.trim() !== "" && body.trim() !== "" && !busy;

  const close = () => {
    if (busy) return;
    setFailed(false);
    onClose();
  };
  const send = async () => {
    if (!ready) return;
    setBusy(true);
    setFailed(false);
    try {
      await onCreate(title.trim(), body.trim());
      setTitle("");
      setBody("");
    } catch {
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };

  return (
    <AdminModal open={open} title={T.dialog} onClose={close} closable={!busy}>
      <label className="org-activity__field">
        {T.subject}
        <input className="org-activity__input" value={title} onChange={(event) => setTitle(event.target.value)} />
      </label>
      <label className="org-activity__field">
        {T.message}
        <textarea className="org-activity__input" rows={6} value={body} onChange={(event) => setBody(event.target.value)} />
      </label>
      <AlertText text={failed && T.createFailed} className="org-activity__error" />
      <DialogFooterButtons cancel={T.cancel} onCancel={close} confirm={T.send} onConfirm={() => void send()} busy={busy} blocked={!ready} />
    </AdminModal>
  );
}

export default function OrgSupportPage({ orgId, service = defaultService }: { orgId: string; service?: SupportTicketService }) {
  const [query, setQuery] = useSearchParams();
  const selectedId = query.get("ticket");
  const [creating, setCreating] = useState(false);
  const calls = useMemo<TicketCalls>(
    () => ({
      list: () => service.listOrgTickets(orgId),
      get: (ticketId) => service.getOrgTicket(orgId, ticketId),
      post: (ticketId, text) => service.postOrgTicketMessage(orgId, ticketId, text),
    }),
    [service, orgId],
  );
  // A silent read keeps what is shown when it fails.
  const { tickets, listSettled, listFailure, shown, detailLoading, detailFailed, sending, readList, send } = useTicketThread({
    calls,
    viewer: "org_admin",
    orgId,
    selectedId,
    listLog: "[OrgSupport] list failed",
    detailLog: "[OrgSupport] detail failed",
    sendFailed: T.sendFailed,
  });

  const choose = useCallback(
    (ticketId: string) => {
      const next = new URLSearchParams(query);
      next.set("ticket", ticketId);
      setQuery(next);
    },
    [query, setQuery],
  );

  const create = async (title: string, body: string) => {
    const reply = await service.createOrgTicket(orgId, title, body);
    setCreating(false);
    readList(true);
    const id = createdId(reply);
    if (id) choose(id);
  };

  return (
    <section className="org-activity org-support">
      <header className="org-activity__header org-support__header">
        <h1>{T.title}</h1>
        <TextButton className="admin-button admin-button--primary" onClick={() => setCreating(true)} label={T.create} />
      </header>
      {/* The back office's ticket columns: their styles come with the thread. */}
      <div className="tickets-tab__columns">
        <nav className="tickets-tab__list" aria-label={T.list}>
          <h2>{T.list}</h2>
          {!listSettled ? (
            <span className="org-activity__spinner" role="status" aria-label={T.loading} />
          ) : listFailure === "shown" ? (
            <p className="org-activity__error" role="alert">
              {T.listFailed}
            </p>
          ) : tickets.length === 0 ? (
            <p className="org-activity__empty">{T.none}</p>
          ) : (
            <SupportTicketList tickets={tickets} selectedId={selectedId} onChoose={choose} isUnread={(ticket) => ticket.org_has_unread === true} unreadMark={T.unreadMark} />
          )}
        </nav>
        {selectedId && detailFailed ? (
          <div className="ticket-thread ticket-thread--empty">
            <p className="org-activity__error" role="alert">
              {T.detailFailed}
            </p>
          </div>
        ) : (
          <SupportTicketThread ticket={shown} loading={detailLoading} viewer="org_admin" onSend={send} sending={sending} />
        )}
      </div>
      <NewTicketDialog open={creating} onClose={() => setCreating(false)} onCreate={create} />
    </section>
  );
}
