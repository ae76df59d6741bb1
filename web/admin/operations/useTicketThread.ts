// The ticket list and the chosen ticket's discussion, for the back office's
// support tab and the organisation's support page: the reads (only the
// latest list read is kept), the replies, and the backend's ticket events
// and periodic re-read that keep both current. The page draws them.

import { useCallback, useEffect, useRef, useState } from "react";

import { ticketIdText, ticketMessagesChanged, useSupportTicketRealtime, type SupportTicket, type TicketMessage, type TicketViewer } from "../../data";
import { refusalReason } from "../../shell/backendApi";
import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";

// The backend calls of one side; a new set (memoised by the page) reads the
// list again.
export interface TicketCalls {
  list: () => Promise<SupportTicket[]>;
  get: (ticketId: string) => Promise<SupportTicket>;
  post: (ticketId: string, text: string) => Promise<unknown>;
}

export interface TicketThreadOptions {
  calls: TicketCalls;
  viewer: TicketViewer;
  orgId?: string;
  selectedId: string | null;
  // The lines written to the page log when a read fails.
  listLog: string;
  detailLog: string;
  // The title and fallback reason of the popup of a reply that failed.
  sendFailed: string;
}

// "open" shows the spinner and the failure; "again" replaces the shown
// ticket; "live" (the periodic re-read) replaces it only when its messages
// changed.
export type DetailRead = "open" | "again" | "live";

export function useTicketThread({ calls, viewer, orgId, selectedId, listLog, detailLog, sendFailed }: TicketThreadOptions) {
  const notify = useNotification();
  const [tickets, setTickets] = useState<SupportTicket[]>([]);
  const [listLoading, setListLoading] = useState(true);
  // A read has brought the list, or one that was not silent has failed.
  const [listSettled, setListSettled] = useState(false);
  // The latest list read failed: "shown" when a read that was not silent
  // failed, "silent" when only silent ones did.
  const [listFailure, setListFailure] = useState<"shown" | "silent" | null>(null);
  const [detail, setDetail] = useState<SupportTicket | null>(null);
  const [detailLoading, setDetailLoading] = useState(false);
  const [detailFailed, setDetailFailed] = useState(false);
  const [sending, setSending] = useState(false);
  const listRead = useRef(0);
  const shownDetail = useRef<SupportTicket | null>(null);
  useEffect(() => {
    shownDetail.current = detail;
  });

  const readList = useCallback(
    (silent: boolean) => {
      const read = ++listRead.current;
      if (!silent) setListLoading(true);
      calls
        .list()
        .then((list) => {
          if (read !== listRead.current) return;
          setTickets(list);
          setListFailure(null);
          setListSettled(true);
        })
        .catch((error: unknown) => {
          pageLogger.warn(listLog, error);
          if (read !== listRead.current) return;
          setListFailure((was) => (silent && was !== "shown" ? "silent" : "shown"));
          if (!silent) setListSettled(true);
        })
        .finally(() => {
          if (read === listRead.current) setListLoading(false);
        });
    },
    [calls, listLog],
  );

  // Each read starts after the render that asked for it.
  useEffect(() => {
    void Promise.resolve().then(() => readList(false));
  }, [readList]);

  // Reading a ticket clears its unread mark in the list.
  const readDetail = useCallback(
    (ticketId: string, mode: DetailRead) => {
      const opening = mode === "open";
      if (opening) {
        setDetailLoading(true);
        setDetailFailed(false);
      }
      calls
        .get(ticketId)
        .then((ticket) => {
          setTickets((held) => held.map((entry) => (entry.id === ticketId ? { ...entry, [viewer === "super_admin" ? "super_has_unread" : "org_has_unread"]: false } : entry)));
          if (mode !== "live" || ticketMessagesChanged(shownDetail.current, ticket)) setDetail(ticket);
        })
        .catch((error: unknown) => {
          pageLogger.warn(detailLog, error);
          if (opening) setDetailFailed(true);
        })
        .finally(() => {
          if (opening) setDetailLoading(false);
        });
    },
    [calls, viewer, detailLog],
  );

  useEffect(() => {
    if (selectedId) void Promise.resolve().then(() => readDetail(selectedId, "open"));
  }, [selectedId, readDetail]);
  // A ticket read for an earlier choice is not shown for this one.
  const shown = detail && detail.id === selectedId ? detail : null;

  useSupportTicketRealtime({
    orgId,
    viewer,
    selectedId,
    setDetail,
    setTickets,
    refreshList: () => readList(true),
    refreshDetail: (ticketId) => readDetail(ticketId, "live"),
  });

  // The reply joins the discussion at once (once, whatever the events
  // bring meanwhile); a failure shows the popup and reaches the form.
  const send = async (text: string) => {
    if (!selectedId) return;
    setSending(true);
    try {
      const reply = (await calls.post(selectedId, text)) as { message?: TicketMessage } | null;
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
      notify.showErrorPopup(sendFailed, refusalReason(error, sendFailed));
      throw error;
    } finally {
      setSending(false);
    }
  };

  return { tickets, listLoading, listSettled, listFailure, shown, detailLoading, detailFailed, sending, readList, readDetail, send };
}
