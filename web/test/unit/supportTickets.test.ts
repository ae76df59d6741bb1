import { describe, expect, it } from "vitest";

import { formatTicketAge, ticketAuthorLabel, ticketEventChange, ticketMessagesChanged, type TicketEventChange } from "../../data/supportTicketRules";
import { createSupportTicketService, type SupportTicket, type TicketMessage, type TicketViewer } from "../../data/supportTicketService";
import type { BackendApi } from "../../shell/backendApi";

const m = (author_role: string, author_name?: string | null, author_email?: string | null): TicketMessage => ({ id: "x", author_role, author_name, author_email });

it.each<[string, TicketMessage, TicketViewer, string]>([
  ["support without a name, to the organisation", m("super_admin", null), "org_admin", "Vantrel Support"],
  ["support with a name, to the organisation", m("super_admin", "  Léa "), "org_admin", "Léa"],
  ["the organisation's own message without a name", m("org_admin", " "), "org_admin", "Vous"],
  ["the organisation's named message, to itself", m("org_admin", "Paul"), "org_admin", "Paul"],
  ["support's own message without a name", m("super_admin", ""), "super_admin", "Vantrel Support"],
  ["an organisation author named Admin, to support", m("org_admin", "Admin", "paul@org.fr"), "super_admin", "paul@org.fr"],
  ["an organisation author named admin without e-mail", m("org_admin", " admin ", null), "super_admin", "admin"],
  ["an organisation author without name or e-mail", m("org_admin", null, " "), "super_admin", "Admin organisation"],
  ["an organisation author with a name", m("org_admin", "Paul", "paul@org.fr"), "super_admin", "Paul"],
])("author label: %s", (_name, message, viewer, label) => {
  expect(ticketAuthorLabel(message, viewer)).toBe(label);
});

const NOW = Date.parse("2026-03-10T12:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();

it.each([
  ["empty", "", "—"],
  ["unreadable", "demain", "—"],
  ["20 s ago", ago(20_000), "à l'instant"],
  ["59 min ago", ago(59 * 60_000), "il y a 59 min"],
  ["59 min 40 s ago rounds to an hour", ago(59 * 60_000 + 40_000), "il y a 1h"],
  ["47 h ago", ago(47 * 3_600_000), "il y a 47h"],
  ["three days ago", ago(3 * 86_400_000), "7 mars"],
])("age: %s", (_name, text, age) => {
  expect(formatTicketAge(text, NOW)).toBe(age);
});

const ticket = (id: string, extra: Partial<SupportTicket> = {}): SupportTicket => ({ id, title: id, status: "open", ...extra });
const list = () => [ticket("t1", { super_has_unread: false, org_has_unread: false }), ticket("t2", { super_has_unread: false, org_has_unread: false })];
const apply = (change: TicketEventChange | null, detail: SupportTicket | null) => ({
  list: change?.list ? change.list(list()) : list(),
  detail: change?.detail ? change.detail(detail) : detail,
});

describe("ticket events", () => {
  const message = (id: string, author_role: string, body = "Bonjour") => ({ id, author_role, body, created_at: "2026-03-10T11:59:00Z" });

  it.each([
    ["another organisation's event on an organisation's page", { type: "support_ticket.created", org_id: "o2", ticket_id: "t1" }, "o1"],
    ["an event without a ticket id", { type: "support_ticket.created", org_id: "o1" }, "o1"],
    ["a numeric ticket id", { type: "support_ticket.created", ticket_id: 7 }, null],
    ["another kind of event", { type: "message.created", ticket_id: "t1" }, null],
  ])("ignores %s", (_name, event, orgId) => {
    expect(ticketEventChange(event, { orgId, viewer: "org_admin", selectedId: "t1" })).toBeNull();
  });

  it("counts every organisation on the support side, and the own one on an organisation's page", () => {
    const event = { type: "support_ticket.created", org_id: "o2", ticket_id: "t9" };
    expect(ticketEventChange(event, { viewer: "super_admin", selectedId: null })?.refreshList).toBe(true);
    expect(ticketEventChange({ ...event, org_id: 2 }, { orgId: "2", viewer: "org_admin", selectedId: null })?.refreshList).toBe(true);
  });

  it("sets a new status in the list and the open ticket; without one, reads the list", () => {
    const change = ticketEventChange({ type: "support_ticket.updated", ticket_id: "t1", status: "resolved" }, { viewer: "super_admin", selectedId: "t1" });
    const after = apply(change, ticket("t1"));
    expect(change?.refreshList).toBe(false);
    expect(after.list.map((t) => t.status)).toEqual(["resolved", "open"]);
    expect(after.detail?.status).toBe("resolved");
    expect(apply(change, ticket("t2")).detail?.status).toBe("open");
    expect(ticketEventChange({ type: "support_ticket.updated", ticket_id: "t1" }, { viewer: "super_admin", selectedId: null })).toEqual({ refreshList: true });
  });

  it("does not add a message the open ticket already holds, and adds a new one once", () => {
    const loaded = ticket("t1", { messages: [{ id: "m1", body: "Bonjour" }] });
    const again = ticketEventChange({ type: "support_ticket.message", ticket_id: "t1", message: message("m1", "org_admin") }, { viewer: "super_admin", selectedId: "t1" });
    expect(apply(again, loaded).detail).toBe(loaded);
    const fresh = ticketEventChange({ type: "support_ticket.message", ticket_id: "t1", message: message("m2", "org_admin") }, { viewer: "super_admin", selectedId: "t1" });
    const after = apply(fresh, loaded).detail;
    expect(after?.messages?.map((known) => known.id)).toEqual(["m1", "m2"]);
    expect(fresh?.detail?.(after ?? null)?.messages).toHaveLength(2);
  });

  it.each<[string, TicketViewer, string, string | null, Partial<SupportTicket>]>([
    ["support's message marks an unselected ticket unread for the organisation", "org_admin", "super_admin", null, { org_has_unread: true, super_has_unread: false }],
    ["the organisation's own message leaves it read", "org_admin", "org_admin", null, { org_has_unread: false }],
    ["the organisation's message marks it unread for support", "super_admin", "org_admin", null, { super_has_unread: true, org_has_unread: false }],
    ["the selected ticket stays read for the viewer", "super_admin", "org_admin", "t1", { super_has_unread: false }],
  ])("%s", (_name, viewer, author, selectedId, flags) => {
    const long = "é".repeat(130);
    const change = ticketEventChange({ type: "support_ticket.message", ticket_id: "t1", message: message("m3", author, long) }, { viewer, selectedId });
    const [first, second] = apply(change, null).list;
    expect(first).toMatchObject({ ...flags, last_message_preview: `${"é".repeat(120)}…`, last_message_at: "2026-03-10T11:59:00Z" });
    expect(second).toEqual(list()[1]);
  });

  it("a message event without a message reads the list again", () => {
    expect(ticketEventChange({ type: "support_ticket.message", ticket_id: "t1", message: { body: "x" } }, { viewer: "org_admin", selectedId: null })).toEqual({ refreshList: true });
  });
});

it.each([
  ["nothing shown yet", null, ticket("t1", { messages: [] }), true],
  ["the same messages", ticket("t1", { messages: [{ id: "a" }, { id: "b" }] }), ticket("t1", { messages: [{ id: "a" }, { id: "b" }], status: "closed" }), false],
  ["one more message", ticket("t1", { messages: [{ id: "a" }] }), ticket("t1", { messages: [{ id: "a" }, { id: "b" }] }), true],
  ["another last message", ticket("t1", { messages: [{ id: "a" }] }), ticket("t1", { messages: [{ id: "c" }] }), true],
  ["another ticket", ticket("t1"), ticket("t2"), true],
])("a re-read ticket replaces the shown one: %s", (_name, shown, read, replaces) => {
  expect(ticketMessagesChanged(shown, read)).toBe(replaces);
});

it("the service encodes ids, sends the support filters and reads counts softly", async () => {
  const calls: [string, string, unknown][] = [];
  const reply = (value: unknown) => Promise.resolve(value as never);
  const api = {
    baseUrl: "",
    get: (path: string) => {
      calls.push(["GET", path, undefined]);
      return reply(path.endsWith("unread-count") ? { unread_count: "3" } : { tickets: [ticket("a")], unread_count: 2 });
    },
    post: (path: string, body: unknown) => {
      calls.push(["POST", path, body]);
      return reply({});
    },
    patch: (path: string, body: unknown) => {
      calls.push(["PATCH", path, body]);
      return reply({});
    },
  } as unknown as BackendApi;
  const service = createSupportTicketService(api);
  expect(await service.listAdminTickets({ unreadOnly: true, organizationId: "o/1" })).toEqual({ tickets: [ticket("a")], unread_count: 2 });
  expect(await service.getOrgTicketUnreadCount("o 1")).toBe(0);
  await service.postOrgTicketMessage("o/1", "t?2", "Bonjour");
  await service.updateAdminTicketStatus("t/3", "closed");
  await service.listAdminTickets();
  expect(calls).toEqual([
    ["GET", "/admin/support-tickets?organization_id=o%2F1&unread_only=true", undefined],
    ["GET", "/api/org/o%201/support-tickets/unread-count", undefined],
    ["POST", "/api/org/o%2F1/support-tickets/t%3F2/messages", { body: "Bonjour" }],
    ["PATCH", "/admin/support-tickets/t%2F3/status", { status: "closed" }],
    ["GET", "/admin/support-tickets", undefined],
  ]);
});
