// Keeps a ticket list and the open ticket current: the backend's ticket
// events change them in place, and the open ticket is read again every 3 s
// while the page is visible. It never shows anything itself.

import { useEffect, useRef, type Dispatch, type SetStateAction } from "react";

import { useServerEvents } from "../shell/useServerEvents";
import { ticketEventChange } from "./supportTicketRules";
import type { SupportTicket, TicketViewer } from "./supportTicketService";

export const TICKET_REFRESH_MS = 3_000;

export interface SupportTicketRealtime {
  orgId?: string | null;
  viewer: TicketViewer;
  selectedId: string | null;
  setDetail: Dispatch<SetStateAction<SupportTicket | null>>;
  setTickets: Dispatch<SetStateAction<SupportTicket[]>>;
  refreshList: () => void;
  refreshDetail: (ticketId: string) => void;
}

export function useSupportTicketRealtime(options: SupportTicketRealtime): void {
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });

  useServerEvents((event) => {
    const { orgId, viewer, selectedId, setDetail, setTickets, refreshList } = latest.current;
    const change = ticketEventChange(event, { orgId, viewer, selectedId });
    if (!change) return;
    if (change.list) setTickets(change.list);
    if (change.detail) setDetail(change.detail);
    if (change.refreshList) refreshList();
  });

  const { selectedId } = options;
  useEffect(() => {
    if (!selectedId) return undefined;
    const timer = setInterval(() => {
      if (document.visibilityState === "visible") latest.current.refreshDetail(selectedId);
    }, TICKET_REFRESH_MS);
    return () => clearInterval(timer);
  }, [selectedId]);
}
