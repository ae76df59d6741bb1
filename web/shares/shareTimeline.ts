// A contact conversation's timeline: its stored messages, the meetings and
// folders shared either way, in time order. A meeting that reached the
// other side through a folder shows only as that folder's card.

import { isSharedBy } from "./shareInbox";
import { idText, type Contact, type ConversationMessage, type Meeting, type ReceivedFolderShare, type ShareHistoryItem } from "../data";

export interface TimelineItem {
  id: string;
  kind: "text" | "meeting" | "folder_share";
  direction: "outgoing" | "incoming";
  sharedAt: string;
  body?: string;
  meeting?: { id: string; title: string };
  meetingShareId?: string;
  folderName?: string;
  folderRole?: string;
  sharerName?: string;
  // An outgoing meeting share: who has it and what it allows.
  share?: { recipientId: string; role: "reader" | "editor"; includeTranscript: boolean };
  // An incoming meeting: the shared record as the backend gave it.
  record?: Meeting;
}

interface HistoryShare {
  share_id?: string;
  meeting_id?: string;
  shared_at?: string;
  via_folder_id?: string | null;
  via_folder_name?: string | null;
  role?: string;
  include_transcript?: boolean;
}
interface HistoryFolderShare {
  folder_share_id?: string;
  folder_id?: string;
  folder_name?: string;
  role?: string;
  shared_at?: string;
}

const timeOf = (value: string | undefined) => {
  const at = value ? Date.parse(value) : NaN;
  return Number.isNaN(at) ? 0 : at;
};
const viaFolder = (record: object) =>
  ["via_folder_id", "via_folder_name"].some((key) => {
    const value = (record as Record<string, unknown>)[key];
    return (typeof value === "string" && value !== "") || typeof value === "number";
  });

export const SHARED_MEETING_STUB = "Réunion partagée";

// A stored message as a timeline item.
export function messageItem(message: ConversationMessage, currentUserId: string | null): TimelineItem {
  const direction = currentUserId !== null && idText(message.sender_user_id) === currentUserId ? "outgoing" : "incoming";
  if (message.message_type === "meeting" && message.meeting_id) {
    return {
      id: message.id,
      kind: "meeting",
      direction,
      sharedAt: message.created_at ?? "",
      meeting: { id: message.meeting_id, title: message.meeting_title || SHARED_MEETING_STUB },
      meetingShareId: message.meeting_share_id ?? undefined,
    };
  }
  return { id: message.id, kind: "text", direction, sharedAt: message.created_at ?? "", body: message.body ?? "" };
}

export interface TimelineSources {
  contact: Contact;
  messages: readonly ConversationMessage[];
  history: readonly ShareHistoryItem[];
  sharedMeetings: readonly Meeting[];
  receivedFolders: readonly ReceivedFolderShare[];
  currentUserId: string | null;
  // A meeting's title as the page knows it; null drops an outgoing item.
  titleOf: (meetingId: string) => string | null;
}

export function buildTimeline(sources: TimelineSources): TimelineItem[] {
  const { contact } = sources;
  const contactId = idText(contact.contact_user_id ?? contact.id);
  const items: TimelineItem[] = [];
  const carried = new Set(sources.messages.map((message) => message.meeting_share_id).filter((id): id is string => typeof id === "string" && id !== ""));

  const history = sources.history.find((item) => idText(item.contact_user_id ?? item.id) === contactId);
  const shares = (Array.isArray(history?.shares) ? history.shares : []) as HistoryShare[];
  for (const share of shares) {
    if (!share.meeting_id || (share.share_id && carried.has(share.share_id)) || viaFolder(share)) continue;
    const title = sources.titleOf(share.meeting_id);
    if (title === null) continue;
    items.push({
      id: `outgoing-${share.meeting_id}-${share.share_id ?? ""}`,
      kind: "meeting",
      direction: "outgoing",
      sharedAt: share.shared_at ?? "",
      meeting: { id: share.meeting_id, title },
      meetingShareId: share.share_id,
      share: { recipientId: contactId, role: share.role === "editor" ? "editor" : "reader", includeTranscript: share.include_transcript === true },
    });
  }
  const folderShares = (Array.isArray(history?.folder_shares) ? history.folder_shares : []) as HistoryFolderShare[];
  for (const share of folderShares) {
    items.push({
      id: `folder-share-out-${share.folder_share_id ?? share.folder_id ?? ""}`,
      kind: "folder_share",
      direction: "outgoing",
      sharedAt: share.shared_at ?? "",
      folderName: share.folder_name ?? "",
      folderRole: share.role,
    });
  }
  for (const meeting of sources.sharedMeetings) {
    if (viaFolder(meeting) || !isSharedBy(meeting, contact)) continue;
    items.push({
      id: `incoming-${idText(meeting.id)}`,
      kind: "meeting",
      direction: "incoming",
      sharedAt: (typeof meeting.shared_at === "string" ? meeting.shared_at : meeting.created_at) ?? "",
      meeting: { id: idText(meeting.id), title: meeting.title || meeting.name || "Réunion sans titre" },
      sharerName: (typeof meeting.shared_by === "string" ? meeting.shared_by : undefined) ?? contact.contact_name,
      record: meeting,
    });
  }
  for (const share of sources.receivedFolders) {
    if (idText(share.owner_id) !== contactId) continue;
    items.push({
      id: `folder-share-in-${idText(share.folder_share_id)}`,
      kind: "folder_share",
      direction: "incoming",
      sharedAt: typeof share.shared_at === "string" ? share.shared_at : "",
      folderName: typeof share.folder_name === "string" ? share.folder_name : "",
      folderRole: typeof share.role === "string" ? share.role : undefined,
      sharerName: typeof share.owner_name === "string" && share.owner_name !== "" ? share.owner_name : "Quelqu'un",
    });
  }
  const ids = new Set(items.map((item) => item.id));
  for (const message of sources.messages) {
    if (ids.has(message.id)) continue;
    ids.add(message.id);
    items.push(messageItem(message, sources.currentUserId));
  }
  return sortByTime(items);
}

export const sortByTime = (items: TimelineItem[]): TimelineItem[] => [...items].sort((a, b) => timeOf(a.sharedAt) - timeOf(b.sharedAt));

// The newest item's time; null when no item has one.
export function latestItemTime(items: readonly TimelineItem[]): string | null {
  const newest = items.reduce<TimelineItem | null>((best, item) => (timeOf(item.sharedAt) > (best ? timeOf(best.sharedAt) : 0) ? item : best), null);
  return newest?.sharedAt ?? null;
}

// Adds stored messages not yet shown; the timeline as it was when none is new.
export function mergeMessages(items: TimelineItem[], messages: readonly ConversationMessage[], currentUserId: string | null): TimelineItem[] {
  const ids = new Set(items.map((item) => item.id));
  const fresh = messages.filter((message) => typeof message.id === "string" && !ids.has(message.id) && ids.add(message.id));
  return fresh.length === 0 ? items : sortByTime([...items, ...fresh.map((message) => messageItem(message, currentUserId))]);
}

// A timeline item's body with runs of blanks made one space.
const collapsed = (value: string) => value.replace(/\s+/g, " ").trim();

// The item a quote points to, looked for from the newest back: a meeting of
// that title, or a text whose own words and the quote hold one another.
export function findQuoted(items: readonly TimelineItem[], quote: { text: string | null; meetingTitle: string | null }, skipId: string, bodyOf: (body: string) => string): TimelineItem | null {
  const title = quote.meetingTitle?.trim().toLowerCase() ?? null;
  const quoted = quote.text === null ? "" : collapsed(quote.text);
  for (let index = items.length - 1; index >= 0; index -= 1) {
    const item = items[index];
    if (item === undefined || item.id === skipId) continue;
    if (title !== null) {
      if (item.kind === "meeting" && (item.meeting?.title ?? "").trim().toLowerCase() === title) return item;
      continue;
    }
    if (item.kind !== "text" || quoted === "") continue;
    const body = collapsed(bodyOf(item.body ?? ""));
    if (body !== "" && (body.includes(quoted) || quoted.includes(body))) return item;
  }
  return null;
}

export type BubbleShape = "single" | "first" | "middle" | "last";

export interface BubbleLayout {
  // Text items only: their place in a run of texts sent the same way.
  shape: BubbleShape | null;
  // The contact's avatar beside the last incoming item before an outgoing one.
  avatar: boolean;
}

export function bubbleLayout(items: readonly TimelineItem[]): BubbleLayout[] {
  const sameRun = (a: TimelineItem | undefined, b: TimelineItem | undefined) => a !== undefined && b !== undefined && a.kind === "text" && b.kind === "text" && a.direction === b.direction;
  return items.map((item, index) => {
    const before = items[index - 1];
    const after = items[index + 1];
    const joinsBefore = sameRun(before, item);
    const joinsAfter = sameRun(item, after);
    const shape: BubbleShape | null = item.kind !== "text" ? null : joinsBefore && joinsAfter ? "middle" : joinsBefore ? "last" : joinsAfter ? "first" : "single";
    return { shape, avatar: item.direction === "incoming" && (after === undefined || after.direction === "outgoing") };
  });
}
