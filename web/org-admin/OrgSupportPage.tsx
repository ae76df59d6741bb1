// "Support Vantrel": the organisation's tickets on the left, the chosen
// one's discussion on the right, and the form of a new ticket. The chosen
// ticket follows the address (`ticket`); the backend's ticket events for
// this organisation keep both sides current.

import { useCallback, useEffect, useRef, useState } from "react";
import { useSearchParams } from "react-router";

import { SupportTicketList, SupportTicketThread } from "../admin";
import { AdminModal } from "../ui/AskDialog";
import {
  supportTicketService as defaultService,
  ticketIdText,
  ticketMessagesChanged,
  useSupportTicketRealtime,
  type SupportTicket,
  type SupportTicketService,
  type TicketMessage,
} from "../data";
import { refusalReason } from "../shell/backendApi";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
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
      {failed ? (
        <p className="org-activity__error" role="alert">
          {T.createFailed}
        </p>
      ) : null}
      <div className="admin-modal__buttons">
        <button type="button" className="admin-button" onClick={close} disabled={busy}>
          {T.cancel}
        </button>
        <button type="button" className="admin-button admin-button--primary" disabled={!ready} onClick={() => void send()}>
          {T.send}
        </button>
      </div>
    </AdminModal>
  );
}

export default function OrgSupportPage({ orgId, service = defaultService }: { orgId: string; service?: SupportTicketService }) {
  const [query, setQuery] = useSearchParams();
  const selectedId = query.get("ticket");
  const notify = useNotification();
  const [tickets, setTickets] = useState<SupportTicket[]>([]);
  const [listState, setListState] = useState<"loading" | "ready" | "failed">("loading");
  const [detail, setDetail] = useState<SupportTicket | null>(null);
  const [detailState, setDetailState] = useState<"idle" | "loading" | "failed">("idle");
  const [sending, setSending] = useState(false);
  const [creating, setCreating] = useState(false);
  // Only the latest list read is kept.
  const listRead = useRef(0);
  const shownDetail = useRef<SupportTicket | null>(null);
  useEffect(() => {
    shownDetail.current = detail;
  });

  // A silent read keeps what is shown when it fails.
  const readList = useCallback(
    (silent: boolean) => {
      const read = ++listRead.current;
      service
        .listOrgTickets(orgId)
        .then((list) => {
          if (read !== listRead.current) return;
          setTickets(list);
          setListState("ready");
        })
        .catch((error: unknown) => {
          pageLogger.warn("[OrgSupport] list failed", error);
          if (read === listRead.current && !silent) setListState("failed");
        });
    },
    [service, orgId],
  );

  useEffect(() => {
    void Promise.resolve().then(() => readList(false));
  }, [readList]);

  // "open" shows the spinner and the failure; "live" (the periodic re-read)
  // replaces the shown ticket only when its messages changed.
  const readDetail = useCallback(
    (ticketId: string, mode: "open" | "live") => {
      if (mode === "open") setDetailState("loading");
      service
        .getOrgTicket(orgId, ticketId)
        .then((ticket) => {
          setTickets((held) => held.map((entry) => (entry.id === ticketId ? { ...entry, org_has_unread: false } : entry)));
          if (mode === "open" || ticketMessagesChanged(shownDetail.current, ticket)) setDetail(ticket);
          if (mode === "open") setDetailState("idle");
        })
        .catch((error: unknown) => {
          pageLogger.warn("[OrgSupport] detail failed", error);
          if (mode === "open") setDetailState("failed");
        });
    },
    [service, orgId],
  );

  useEffect(() => {
    if (selectedId) void Promise.resolve().then(() => readDetail(selectedId, "open"));
  }, [selectedId, readDetail]);
  // A ticket read for an earlier choice is not shown for this one.
  const shown = detail && detail.id === selectedId ? detail : null;

  useSupportTicketRealtime({
    orgId,
    viewer: "org_admin",
    selectedId,
    setDetail,
    setTickets,
    refreshList: () => readList(true),
    refreshDetail: (ticketId) => readDetail(ticketId, "live"),
  });

  const choose = useCallback(
    (ticketId: string) => {
      const next = new URLSearchParams(query);
      next.set("ticket", ticketId);
      setQuery(next);
    },
    [query, setQuery],
  );

  const send = async (text: string) => {
    if (!selectedId) return;
    setSending(true);
    try {
      const reply = (await service.postOrgTicketMessage(orgId, selectedId, text)) as { message?: TicketMessage } | null;
      const message = reply?.message;
      if (message && message.id != null) {
        const added = { ...message, id: ticketIdText(message.id) };
        setDetail((held) => {
          if (!held || held.id !== selectedId) return held;
          const messages = held.messages ?? [];
          return messages.some((known) => ticketIdText(known.id) === added.id) ? held : { ...held, messages: [...messages, added] };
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
        <button type="button" className="admin-button admin-button--primary" onClick={() => setCreating(true)}>
          {T.create}
        </button>
      </header>
      <div className="org-support__columns">
        <nav className="org-support__list" aria-label={T.list}>
          <h2>{T.list}</h2>
          {listState === "loading" ? (
            <span className="org-activity__spinner" role="status" aria-label={T.loading} />
          ) : listState === "failed" ? (
            <p className="org-activity__error" role="alert">
              {T.listFailed}
            </p>
          ) : tickets.length === 0 ? (
            <p className="org-activity__empty">{T.none}</p>
          ) : (
            <SupportTicketList
              tickets={tickets}
              selectedId={selectedId}
              onChoose={choose}
              isUnread={(ticket) => ticket.org_has_unread === true}
              unreadMark={T.unreadMark}
            />
          )}
        </nav>
        {selectedId && detailState === "failed" ? (
          <div className="ticket-thread ticket-thread--empty">
            <p className="org-activity__error" role="alert">
              {T.detailFailed}
            </p>
          </div>
        ) : (
          <SupportTicketThread ticket={shown} loading={detailState === "loading"} viewer="org_admin" onSend={send} sending={sending} />
        )}
      </div>
      <NewTicketDialog open={creating} onClose={() => setCreating(false)} onCreate={create} />
    </section>
  );
}
