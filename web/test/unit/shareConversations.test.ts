import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { badgeText, createConversationService, isMessageId, notifyShareInboxChanged, SHARE_INBOX_CHANGED, unreadTotal, type Contact } from "../../data";
import { buildConversationList, buildReply, composerText, isSharedBy, raiseInboxEntry, readQuote, relativeTime, textReplyTarget } from "../../shares/shareInbox";
import { createBackendApi } from "../../shell/backendApi";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";

beforeEach(() => {
  installMockBridge();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => removeMockBridge());

it.each([
  ["8f14e45f-ceea-4e6b-9e2a-1b2c3d4e5f60", true],
  ["8F14E45F-CEEA-1E6B-AE2A-1B2C3D4E5F60", true],
  ["8f14e45f-ceea-5e6b-be2a-1b2c3d4e5f60", true],
  ["8f14e45f-ceea-6e6b-9e2a-1b2c3d4e5f60", false],
  ["8f14e45f-ceea-0e6b-9e2a-1b2c3d4e5f60", false],
  ["8f14e45f-ceea-4e6b-7e2a-1b2c3d4e5f60", false],
  ["8f14e45f-ceea-4e6b-ce2a-1b2c3d4e5f60", false],
  ["8f14e45fceea4e6b9e2a1b2c3d4e5f60", false],
  ["g8f14e45-ceea-4e6b-9e2a-1b2c3d4e5f60", false],
  [" 8f14e45f-ceea-4e6b-9e2a-1b2c3d4e5f60", false],
  ["outgoing-m1-s1", false],
  ["incoming-8f14e45f-ceea-4e6b-9e2a-1b2c3d4e5f60", false],
  [42, false],
  [null, false],
])("isMessageId(%j) is %s", (value, expected) => {
  expect(isMessageId(value)).toBe(expected);
});

it.each([
  [[], 0, ""],
  [[{ has_unread: true }], 1, "1"],
  [[{ has_unread: true, unread_count: 0 }], 0, ""],
  [[{ has_unread: false, unread_count: 3 }, { has_unread: true }], 4, "4"],
  [[{ has_unread: true, unread_count: null }, { unread_count: 2 }], 3, "3"],
  [[{ unread_count: 60 }, { unread_count: 39 }], 99, "99"],
  [[{ unread_count: 60 }, { unread_count: 40 }], 100, "99+"],
])("unread of %j is %i, shown %j", (conversations, total, shown) => {
  expect(unreadTotal(conversations)).toBe(total);
  expect(badgeText(total)).toBe(shown);
});

it("tells every badge through one window event", () => {
  const heard = vi.fn();
  window.addEventListener(SHARE_INBOX_CHANGED, heard);
  notifyShareInboxChanged();
  window.removeEventListener(SHARE_INBOX_CHANGED, heard);
  expect(heard).toHaveBeenCalledTimes(1);
  expect(SHARE_INBOX_CHANGED).toBe("vantrel-share-inbox-changed");
});

const T0 = Date.parse("2026-03-01T10:00:00Z");
const at = (hours: number) => new Date(T0 + hours * 3_600_000).toISOString();
const paul: Contact = { id: "c1", contact_user_id: "u-paul", contact_name: "Paul Martin", contact_email: "paul@example.fr", contact_share_id: "PAU123", created_at: at(0) };

it("builds the list from the five sources, a same-name stranger kept apart, the user's own entry left out", () => {
  const entries = buildConversationList({
    contacts: [paul, { id: "c2", contact_user_id: "u-me", contact_name: "Moi", created_at: at(50) }],
    history: [{ contact_user_id: "u-paul", last_shared_at: at(1), shares: [{ shared_at: at(3) }], folder_shares: [{ shared_at: at(2) }] }],
    sharedMeetings: [
      // A stranger with Paul's name: an entry of his own, by owner id.
      { id: "m1", owner_id: "u-other", shared_by: "Paul Martin", shared_at: at(5) },
      { id: "m2", owner_id: "u-other", shared_by: "Paul Martin", shared_at: at(4) },
      // No owner id: matched to the contact by e-mail.
      { id: "m3", owner_email: "paul@example.fr", owner_name: "P. M.", shared_at: at(6) },
      // Neither a name nor an owner: left out.
      { id: "m4", shared_at: at(40) },
    ],
    receivedFolders: [{ folder_share_id: "fs1", owner_id: "u-lea", owner_name: null, owner_email: "lea@example.fr", owner_share_id: "LEA123", shared_at: at(7) }],
    conversations: [
      { contact_user_id: "u-zoe", contact_name: "Zoé", last_message_at: at(8), has_unread: true },
      { contact_user_id: "u-paul", last_message_at: at(2), unread_count: 2 },
      { contact_user_id: "u-other", has_unread: true },
    ],
    currentUserId: "u-me",
    now: T0 + 100 * 3_600_000,
  });
  expect(entries.map((e) => [e.contact.contact_user_id, e.contact.contact_name, e.lastMessageAt, e.unreadCount])).toEqual([
    ["u-zoe", "Zoé", Date.parse(at(8)), 1],
    ["u-lea", "Collaborateur", Date.parse(at(7)), 0],
    ["u-paul", "Paul Martin", Date.parse(at(6)), 2],
    ["u-other", "Paul Martin", Date.parse(at(5)), 1],
  ]);
  expect(entries[1]?.contact.contact_share_id).toBe("LEA123");
});

it.each([
  [
    "an older entry of the contact is raised to the timeline's time and goes first",
    [
      { contact_user_id: "u-zoe", last_message_at: at(8) },
      { contact_user_id: "u-paul", last_message_at: at(2) },
    ],
    [
      ["u-paul", at(9)],
      ["u-zoe", at(8)],
    ],
  ],
  [
    "a newer entry keeps its time",
    [
      { contact_user_id: "u-paul", last_message_at: at(12) },
      { contact_user_id: "u-zoe", last_message_at: at(8) },
    ],
    [
      ["u-paul", at(12)],
      ["u-zoe", at(8)],
    ],
  ],
  [
    "an entry without a time gets the timeline's",
    [{ contact_user_id: "u-zoe", last_message_at: at(8) }, { contact_user_id: "u-paul" }],
    [
      ["u-paul", at(9)],
      ["u-zoe", at(8)],
    ],
  ],
])("an opened conversation's newest item: %s", (_name, inbox, expected) => {
  const raised = raiseInboxEntry(inbox, paul, at(9));
  expect(raised.map((c) => [c.contact_user_id, c.last_message_at])).toEqual(expected);
  expect(raised.some((c) => c.conversation_id?.startsWith("local-"))).toBe(false);
});

it("an opened conversation the inbox does not hold gets a local entry of the contact, and the list shows its time", () => {
  const inbox = raiseInboxEntry([{ contact_user_id: "u-zoe", contact_name: "Zoé", last_message_at: at(8) }], paul, at(9));
  expect(inbox[0]).toEqual({
    conversation_id: "local-u-paul",
    contact_user_id: "u-paul",
    contact_name: "Paul Martin",
    contact_email: "paul@example.fr",
    contact_profile_picture: null,
    contact_share_id: "PAU123",
    last_message_at: at(9),
  });
  expect(inbox[1]?.contact_user_id).toBe("u-zoe");
  const entries = buildConversationList({ contacts: [paul], history: [], sharedMeetings: [], receivedFolders: [], conversations: inbox, currentUserId: "u-me" });
  expect(entries.map((e) => [e.contact.contact_name, e.lastMessageAt, e.unreadCount])).toEqual([
    ["Paul Martin", Date.parse(at(9)), 0],
    ["Zoé", Date.parse(at(8)), 0],
  ]);
});

it.each([
  ["the contact's own meeting", { owner_id: "u-paul", shared_by: "Quelqu'un" }, true],
  ["by user id when there is no owner id", { user_id: "u-paul" }, true],
  ["a stranger with the same name", { owner_id: "u-other", shared_by: "Paul Martin" }, false],
  ["no owner id, the same name", { owner_name: "Paul Martin" }, true],
  ["no owner id, the same e-mail", { shared_by_email: "paul@example.fr" }, true],
  ["no owner id, another name", { owner_name: "Paula" }, false],
])("incoming from the contact: %s", (_name, record, expected) => {
  expect(isSharedBy({ id: "m", ...record }, paul)).toBe(expected);
});

it.each([
  ["a three-line text", { kind: "text", messageId: "a", label: "x", preview: "un\ndeux\ntrois" }, "Merci", "> un\n> deux\n> trois\n\nMerci"],
  ["only four lines quoted", { kind: "text", messageId: "a", label: "x", preview: "1\n2\n3\n4\n5" }, "ok", "> 1\n> 2\n> 3\n> 4\n\nok"],
  ["a meeting", { kind: "meeting", messageId: "m", label: "Point hebdo" }, "Vu", "↩ Réunion « Point hebdo »\n\nVu"],
  ["no target", null, "Salut", "Salut"],
  ["a blank message", null, "  \n ", null],
] as const)("reply to %s", (_name, target, message, sent) => {
  expect(buildReply(message, target)).toBe(sent);
});

it.each([
  ["> un\n> deux\n\nMerci", { quote: "un\ndeux", meetingTitle: null, body: "Merci" }],
  ["> un\nMerci", { quote: "un", meetingTitle: null, body: "Merci" }],
  ["> un\n\n\nMerci", { quote: "un", meetingTitle: null, body: "\nMerci" }],
  ["↩ Réunion « Point hebdo »\n\nVu", { quote: null, meetingTitle: "Point hebdo", body: "Vu" }],
  ["Bonjour\n> pas une citation", { quote: null, meetingTitle: null, body: "Bonjour\n> pas une citation" }],
  [">pas d'espace", { quote: null, meetingTitle: null, body: ">pas d'espace" }],
])("reads %j back", (received, read) => {
  expect(readQuote(received)).toEqual(read);
});

it("quotes a quoting message by its own text, and round-trips a reply", () => {
  const target = textReplyTarget("id", "> ancien\n\nLa réponse");
  expect(target).toEqual({ kind: "text", messageId: "id", label: "La réponse", preview: "La réponse" });
  expect(textReplyTarget("id", "x".repeat(80)).label).toBe(`${"x".repeat(72)}…`);
  expect(textReplyTarget("id", "   ").label).toBe("Message");
  const sent = buildReply("Nouveau", textReplyTarget("id", "a\nb\nc"));
  expect(readQuote(sent ?? "")).toEqual({ quote: "a\nb\nc", meetingTitle: null, body: "Nouveau" });
});

it("cuts the composer at 1,000 characters", () => {
  expect(composerText("a".repeat(1_000))).toHaveLength(1_000);
  expect(composerText("a".repeat(1_001))).toHaveLength(1_000);
});

const NOW = Date.parse("2026-06-01T12:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();
it.each([
  [null, ""],
  ["n'importe quoi", ""],
  [ago(59_000), "à l'instant"],
  [ago(60_000), "il y a 1 min"],
  [ago(59 * 60_000), "il y a 59 min"],
  [ago(3_600_000), "il y a 1 h"],
  [ago(24 * 3_600_000), "il y a 1 j"],
  [ago(29 * 86_400_000), "il y a 29 j"],
  [ago(30 * 86_400_000), "il y a 1 mois"],
  [ago(360 * 86_400_000), "il y a 1 an"],
  [ago(720 * 86_400_000), "il y a 2 ans"],
])("%s reads %j", (value, label) => {
  expect(relativeTime(value, NOW)).toBe(label);
});

it("reads messages with the limit only when given and lists the inbox's conversations", async () => {
  const log: string[] = [];
  const api = createBackendApi("https://b.test", { token: () => "t", tryRefresh: () => Promise.resolve(false), verify: () => Promise.resolve(true) }, (url, init) => {
    log.push(`${init.method ?? "GET"} ${url.slice("https://b.test".length)}${typeof init.body === "string" ? ` ${init.body}` : ""}`);
    return Promise.resolve(new Response(JSON.stringify(url.endsWith("/conversations") ? { conversations: [{ contact_user_id: "u" }] } : {}), { status: 200 }));
  });
  const service = createConversationService(api);
  expect(await service.listConversations()).toEqual([{ contact_user_id: "u" }]);
  await service.getConversationMessages("u 1");
  await service.getConversationMessages("u1", { limit: 100 });
  await service.sendConversationMessage("u1", "Bonjour");
  await service.deleteConversationMessage("u1", "m1");
  expect(log).toEqual([
    "GET /api/me/conversations",
    "GET /api/me/conversations/with/u%201/messages",
    "GET /api/me/conversations/with/u1/messages?limit=100",
    'POST /api/me/conversations/with/u1/messages {"body":"Bonjour"}',
    "DELETE /api/me/conversations/with/u1/messages/m1",
  ]);
});
