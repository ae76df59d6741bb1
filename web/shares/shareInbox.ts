// The shares view's conversation list, built from five sources (contacts,
// the outgoing share history, the meetings shared with the user, the
// received folder shares and the inbox), and the rules that pick a
// contact's incoming meetings. A shared record is matched to a person by
// its owner id; by name or e-mail only when it carries no owner id, so a
// stranger who shares a contact's name never lands in that conversation.

import { unreadOf, type Contact, type Conversation, type Meeting, type ReceivedFolderShare, type ShareHistoryItem } from "../data";

export interface InboxEntry {
  contact: Contact;
  lastMessageAt: number;
  unreadCount: number;
}

export interface InboxSources {
  contacts: readonly Contact[];
  history: readonly ShareHistoryItem[];
  sharedMeetings: readonly Meeting[];
  receivedFolders: readonly ReceivedFolderShare[];
  conversations: readonly Conversation[];
  currentUserId: string | null;
  now?: number;
}

const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : typeof value === "number" ? String(value) : null);
const timeOf = (value: unknown): number | null => {
  const at = typeof value === "string" ? Date.parse(value) : NaN;
  return Number.isNaN(at) ? null : at;
};
const latest = (values: unknown[]): number | null =>
  values.reduce<number | null>((best, value) => {
    const at = timeOf(value);
    return at !== null && (best === null || at > best) ? at : best;
  }, null);

// Who shared a meeting with the user, as the record says.
export function sharerOf(meeting: Meeting): { ownerId: string | null; name: string | null; email: string | null; at: number | null } {
  return {
    ownerId: text(meeting.owner_id) ?? text(meeting.user_id),
    name: text(meeting.shared_by) ?? text(meeting.owner_name),
    email: text(meeting.shared_by_email) ?? text(meeting.owner_email),
    at: timeOf(meeting.shared_at) ?? timeOf(meeting.created_at),
  };
}

const contactKey = (contact: Contact): string => text(contact.contact_user_id) ?? contact.id;

// Whether a meeting shared with the user came from this contact.
export function isSharedBy(meeting: Meeting, contact: Contact): boolean {
  const sharer = sharerOf(meeting);
  if (sharer.ownerId !== null) return sharer.ownerId === contactKey(contact);
  return (sharer.name !== null && sharer.name === contact.contact_name) || (sharer.email !== null && sharer.email === contact.contact_email);
}

export function buildConversationList(sources: InboxSources): InboxEntry[] {
  const now = sources.now ?? Date.now();
  const entries = new Map<string, InboxEntry>();
  const raise = (key: string, at: number, make: () => Contact) => {
    const held = entries.get(key);
    if (held) {
      if (at > held.lastMessageAt) held.lastMessageAt = at;
    } else entries.set(key, { contact: make(), lastMessageAt: at, unreadCount: 0 });
  };

  for (const contact of sources.contacts) {
    const at = [contact.last_interaction_at, contact.last_shared_at, contact.last_received_at, contact.created_at].map(timeOf).find((value) => value !== null);
    entries.set(contactKey(contact), { contact, lastMessageAt: at ?? now, unreadCount: 0 });
  }

  for (const item of sources.history) {
    const shares = Array.isArray(item.shares) ? (item.shares as { shared_at?: unknown }[]) : [];
    const folders = Array.isArray(item.folder_shares) ? (item.folder_shares as { shared_at?: unknown }[]) : [];
    const at = latest([item.last_shared_at, ...shares.map((s) => s.shared_at), ...folders.map((s) => s.shared_at)]) ?? now;
    const key = text(item.contact_user_id) ?? text(item.id);
    if (key !== null) raise(key, at, () => ({ ...(item as Contact), id: text(item.id) ?? key }));
  }

  const latestBySharer = new Map<string, { at: number; make: () => Contact }>();
  for (const meeting of sources.sharedMeetings) {
    const sharer = sharerOf(meeting);
    if (sharer.name === null && sharer.ownerId === null) continue;
    let key = sharer.ownerId;
    if (key === null) {
      const known = sources.contacts.find((c) => (sharer.name !== null && c.contact_name === sharer.name) || (sharer.email !== null && c.contact_email === sharer.email));
      key = known ? contactKey(known) : null;
    }
    if (key === null) continue;
    const at = sharer.at ?? now;
    const ownerKey = key;
    const held = latestBySharer.get(ownerKey);
    if (held && held.at >= at) continue;
    latestBySharer.set(ownerKey, {
      at,
      make: () => ({
        id: ownerKey,
        contact_user_id: ownerKey,
        contact_name: sharer.name ?? undefined,
        contact_email: sharer.email ?? undefined,
        contact_share_id: undefined,
        contact_profile_picture: null,
        share_count: 0,
        last_shared_at: new Date(at).toISOString(),
        shares: [],
      }),
    });
  }
  for (const [key, { at, make }] of latestBySharer) raise(key, at, make);

  for (const share of sources.receivedFolders) {
    const owner = text(share.owner_id);
    if (owner === null) continue;
    raise(owner, timeOf(share.shared_at) ?? now, () => ({
      id: owner,
      contact_user_id: owner,
      contact_name: text(share.owner_name) ?? "Collaborateur",
      contact_email: text(share.owner_email) ?? undefined,
      contact_share_id: text(share.owner_share_id) ?? undefined,
      contact_profile_picture: share.owner_profile_picture ?? null,
    }));
  }

  for (const conversation of sources.conversations) {
    const key = text(conversation.contact_user_id);
    if (key === null) continue;
    const at = timeOf(conversation.last_message_at);
    if (at === null) {
      const held = entries.get(key);
      if (held && conversation.has_unread === true) held.unreadCount += 1;
      continue;
    }
    raise(key, at, () => ({
      id: key,
      contact_user_id: key,
      contact_name: conversation.contact_name ?? "Contact",
      contact_email: conversation.contact_email ?? undefined,
      contact_share_id: conversation.contact_share_id ?? undefined,
      contact_profile_picture: conversation.contact_profile_picture ?? null,
    }));
    const entry = entries.get(key);
    if (entry) {
      if (at >= entry.lastMessageAt) entry.lastMessageAt = at;
      entry.unreadCount = unreadOf(conversation);
    }
  }

  if (sources.currentUserId !== null) entries.delete(sources.currentUserId);
  return [...entries.values()].sort((a, b) => b.lastMessageAt - a.lastMessageAt);
}

// The inbox once a contact's timeline is built: that contact's entry raised
// to the timeline's latest time, or, when the inbox holds none, a local
// entry made from the contact; newest first.
export function raiseInboxEntry(inbox: readonly Conversation[], contact: Contact, latestAt: string): Conversation[] {
  const key = contactKey(contact);
  const at = timeOf(latestAt);
  if (at === null) return [...inbox];
  const messageTime = (conversation: Conversation) => timeOf(conversation.last_message_at) ?? 0;
  const held = inbox.find((conversation) => text(conversation.contact_user_id) === key);
  const raised: Conversation[] = held
    ? inbox.map((conversation) => (conversation === held && at > messageTime(held) ? { ...held, last_message_at: latestAt } : conversation))
    : [
        ...inbox,
        {
          conversation_id: `local-${key}`,
          contact_user_id: key,
          contact_name: contact.contact_name ?? null,
          contact_email: contact.contact_email ?? null,
          contact_profile_picture: contact.contact_profile_picture ?? null,
          contact_share_id: contact.contact_share_id ?? null,
          last_message_at: latestAt,
        },
      ];
  return raised.sort((a, b) => messageTime(b) - messageTime(a));
}

// Quotes: a reply carries the quoted text as "> " lines, a blank line and
// the message; a reply to a meeting names it on its first line.
const QUOTED_LINES = 4;
const LABEL_LENGTH = 72;

export type ReplyTarget = { kind: "text"; messageId: string; label: string; preview: string } | { kind: "meeting"; messageId: string; label: string };

export function textReplyTarget(messageId: string, body: string): ReplyTarget {
  const plain = readQuote(body).body.trim();
  const label = plain === "" ? "Message" : plain.length > LABEL_LENGTH ? `${plain.slice(0, LABEL_LENGTH)}…` : plain;
  return { kind: "text", messageId, label, preview: plain };
}

// The text sent; null when the message is blank.
export function buildReply(message: string, target: ReplyTarget | null): string | null {
  if (message.trim() === "") return null;
  if (target === null) return message;
  if (target.kind === "meeting") return `↩ Réunion « ${target.label} »\n\n${message}`;
  const quoted = target.preview
    .split("\n")
    .slice(0, QUOTED_LINES)
    .map((line) => `> ${line}`)
    .join("\n");
  return `${quoted}\n\n${message}`;
}

export type ReadBody = { quote: null; meetingTitle: null; body: string } | { quote: string; meetingTitle: null; body: string } | { quote: null; meetingTitle: string; body: string };

export function readQuote(received: string): ReadBody {
  const meeting = /^↩ Réunion « (.*) »\n\n([\s\S]*)$/.exec(received);
  if (meeting) return { quote: null, meetingTitle: meeting[1] ?? "", body: meeting[2] ?? "" };
  const lines = received.split("\n");
  let count = 0;
  while (count < lines.length && (lines[count] ?? "").startsWith("> ")) count += 1;
  if (count === 0) return { quote: null, meetingTitle: null, body: received };
  const quote = lines
    .slice(0, count)
    .map((line) => line.slice(2))
    .join("\n");
  const rest = lines.slice(lines[count] === "" ? count + 1 : count);
  return { quote, meetingTitle: null, body: rest.join("\n") };
}

// Relative times of the timeline.
export function relativeTime(value: string | null | undefined, now: number = Date.now()): string {
  const at = timeOf(value);
  if (at === null) return "";
  const minutes = Math.floor((now - at) / 60_000);
  if (minutes < 1) return "à l'instant";
  if (minutes < 60) return `il y a ${String(minutes)} min`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `il y a ${String(hours)} h`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `il y a ${String(days)} j`;
  const months = Math.floor(days / 30);
  if (months < 12) return `il y a ${String(months)} mois`;
  const years = Math.floor(months / 12);
  return `il y a ${String(years)} ${years >= 2 ? "ans" : "an"}`;
}

// The composer's text: cut at the limit.
export const composerText = (typed: string, limit = 1_000): string => (typed.length > limit ? typed.slice(0, limit) : typed);
