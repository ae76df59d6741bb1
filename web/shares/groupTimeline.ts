// An organisation's group conversation: its text messages and the meetings
// shared with the organisation in one time line, and the runs that decide
// where an author's name and picture show.

import { idText, type GroupMessage, type OrganizationMeeting } from "../data";

export type GroupItem =
  | { kind: "meeting"; id: string; time: number; outgoing: boolean; runKey: string; meeting: OrganizationMeeting }
  | { kind: "text"; id: string; time: number; outgoing: boolean; runKey: string; message: GroupMessage };

const timeOf = (value: unknown): number => {
  const at = typeof value === "string" ? Date.parse(value) : NaN;
  return Number.isNaN(at) ? 0 : at;
};
const idOf = (value: unknown): string => (typeof value === "string" || typeof value === "number" ? String(value) : "");

export function buildGroupTimeline(meetings: readonly OrganizationMeeting[], messages: readonly GroupMessage[], currentUserId: string | null): GroupItem[] {
  const mine = (id: unknown) => currentUserId !== null && idOf(id) === currentUserId;
  const items: GroupItem[] = [
    ...meetings.map((meeting): GroupItem => ({
      kind: "meeting",
      id: `om-${idText(meeting.id)}`,
      time: timeOf(meeting.shared_at),
      outgoing: mine(meeting.shared_by),
      runKey: `m:${idOf(meeting.shared_by)}`,
      meeting,
    })),
    ...messages.map((message): GroupItem => ({
      kind: "text",
      id: message.id,
      time: timeOf(message.created_at),
      outgoing: mine(message.sender_user_id),
      runKey: `u:${idOf(message.sender_user_id)}`,
      message,
    })),
  ];
  return items.sort((a, b) => a.time - b.time);
}

// Whether each item opens and closes its run: consecutive items of the same
// direction and the same author.
export function runEdges(items: readonly GroupItem[]): { first: boolean; last: boolean }[] {
  const same = (a: GroupItem | undefined, b: GroupItem | undefined) => a !== undefined && b !== undefined && a.outgoing === b.outgoing && a.runKey === b.runKey;
  return items.map((item, index) => ({ first: !same(items[index - 1], item), last: !same(item, items[index + 1]) }));
}

export const authorOf = (message: GroupMessage): string => message.sender_name || message.sender_email || "Membre";

// The messages with one more, unless one of that id is already there.
export const withMessage = (messages: readonly GroupMessage[], message: GroupMessage): GroupMessage[] => (messages.some((held) => held.id === message.id) ? [...messages] : [...messages, message]);

// "owner" reads "Admin"; other roles as they are.
export const memberRoleLabel = (role: string | null | undefined): string => (role === "owner" ? "Admin" : (role ?? ""));

// An organisation's two letters when it has no logo.
export const orgInitials = (name: string | null | undefined): string => (name ?? "").trim().slice(0, 2).toUpperCase();
