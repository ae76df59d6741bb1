import { expect, it } from "vitest";

import type { GroupMessage, OrganizationMeeting } from "../../data";
import { authorOf, buildGroupTimeline, memberRoleLabel, orgInitials, runEdges, withMessage } from "../../shares/groupTimeline";
import { findQuoted, type TimelineItem } from "../../shares/shareTimeline";
import { readQuote } from "../../shares/shareInbox";

const at = (minute: number) => new Date(Date.UTC(2026, 0, 1, 10, minute)).toISOString();

it("puts the organisation's meetings and messages in time order, a meeting without a time first, each with its side", () => {
  const meetings: OrganizationMeeting[] = [
    { id: "1", meeting_id: "m1", shared_at: at(4), shared_by: "me" },
    { id: "2", meeting_id: "m2", shared_by: "u-b" },
  ];
  const messages: GroupMessage[] = [
    { id: "g1", sender_user_id: "u-b", body: "Salut", created_at: at(1) },
    { id: "g2", sender_user_id: "me", body: "Bonjour", created_at: at(6) },
  ];
  const items = buildGroupTimeline(meetings, messages, "me");
  expect(items.map((item) => [item.id, item.outgoing, item.runKey])).toEqual([
    ["om-2", false, "m:u-b"],
    ["g1", false, "u:u-b"],
    ["om-1", true, "m:me"],
    ["g2", true, "u:me"],
  ]);
  expect(buildGroupTimeline(meetings, messages, null).every((item) => !item.outgoing)).toBe(true);
});

it.each([
  // [authors in order (side:key), expected first/last per item]
  { runs: ["in:u:a", "in:u:a", "in:u:b"], edges: ["F", "L", "FL"] },
  { runs: ["in:u:a", "out:u:a", "in:u:a"], edges: ["FL", "FL", "FL"] },
  { runs: ["in:m:a", "in:u:a", "in:u:a", "in:u:a"], edges: ["FL", "F", "", "L"] },
])("runs join consecutive items of one side and one author: $runs", ({ runs, edges }) => {
  const items = runs.map((run, index) => {
    const [side, kind, who] = run.split(":");
    return { kind: "text", id: String(index), time: index, outgoing: side === "out", runKey: `${kind ?? ""}:${who ?? ""}`, message: { id: String(index) } } as const;
  });
  expect(runEdges(items).map(({ first, last }) => `${first ? "F" : ""}${last ? "L" : ""}`)).toEqual(edges);
});

it("adds a message once by id, names its author and reads roles and initials", () => {
  const held: GroupMessage[] = [{ id: "a" }];
  expect(withMessage(held, { id: "a", body: "again" })).toEqual([{ id: "a" }]);
  expect(withMessage(held, { id: "b" }).map((m) => m.id)).toEqual(["a", "b"]);
  expect([authorOf({ id: "1", sender_name: "Eve", sender_email: "e@x" }), authorOf({ id: "2", sender_email: "e@x" }), authorOf({ id: "3", sender_name: "" })]).toEqual(["Eve", "e@x", "Membre"]);
  expect([memberRoleLabel("owner"), memberRoleLabel("admin"), memberRoleLabel("membre")]).toEqual(["Admin", "admin", "membre"]);
  expect([orgInitials("acme corp"), orgInitials(" é"), orgInitials("")]).toEqual(["AC", "É", ""]);
});

const text = (id: string, body: string): TimelineItem => ({ id, kind: "text", direction: "incoming", sharedAt: "", body });
const meeting = (id: string, title: string): TimelineItem => ({ id, kind: "meeting", direction: "incoming", sharedAt: "", meeting: { id, title } });

it.each([
  { name: "the quoted text itself", quote: "un\ndeux", want: "t1" },
  { name: "the start of a longer text", quote: "un", want: "t2" },
  { name: "a text whose blanks differ", quote: "un   deux\n trois", want: "t1" },
  { name: "a quote longer than the text", quote: "un deux trois quatre cinq", want: "t1" },
  { name: "nothing for an unknown text", quote: "zéro", want: null },
])("a quote leads to the newest matching item: $name", ({ quote, want }) => {
  const items = [
    text("t1", "un deux trois"),
    text("t2", "un autre"),
    text(
      "reply",
      `${quote
        .split("\n")
        .map((line) => `> ${line}`)
        .join("\n")}\n\nMerci`,
    ),
  ];
  const read = readQuote(items[2]?.body ?? "");
  expect(findQuoted(items, { text: read.quote, meetingTitle: null }, "reply", (body) => readQuote(body).body)?.id ?? null).toBe(want);
});

it("a quoted meeting leads to the meeting of that title, whatever its case and blanks", () => {
  const items = [meeting("m1", "Comité budget"), text("t1", "Comité budget"), meeting("m2", "Autre")];
  expect(findQuoted(items, { text: null, meetingTitle: " comité BUDGET " }, "x", (body) => body)?.id).toBe("m1");
});
