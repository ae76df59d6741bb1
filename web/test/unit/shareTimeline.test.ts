import { expect, it } from "vitest";

import type { Contact } from "../../data";
import { bubbleLayout, buildTimeline, latestItemTime, mergeMessages, type TimelineItem } from "../../shares/shareTimeline";

const paul: Contact = { id: "c1", contact_user_id: "u-paul", contact_name: "Paul" };
const at = (minute: number) => new Date(Date.UTC(2026, 0, 1, 10, minute)).toISOString();

it("orders the timeline by time, leaves out what came through a folder or is carried by a message, and drops unknown meetings", () => {
  const items = buildTimeline({
    contact: paul,
    currentUserId: "1",
    titleOf: (id) => (id === "gone" ? null : `Titre ${id}`),
    messages: [
      { id: "msg-2", sender_user_id: "1", message_type: "text", body: "Salut", created_at: at(5) },
      { id: "msg-1", sender_user_id: "u-paul", message_type: "meeting", meeting_id: "m9", meeting_share_id: "s-carried", created_at: at(1) },
    ],
    history: [
      {
        contact_user_id: "u-paul",
        shares: [
          { share_id: "s1", meeting_id: "m1", shared_at: at(3) },
          { share_id: "s-carried", meeting_id: "m9", shared_at: at(1) },
          { share_id: "s2", meeting_id: "m2", shared_at: at(2), via_folder_id: "f1" },
          { share_id: "s3", meeting_id: "gone", shared_at: at(2) },
        ],
        folder_shares: [{ folder_share_id: "fs1", folder_name: "Projets", role: "admin", shared_at: at(4) }],
      },
    ],
    sharedMeetings: [
      { id: "in1", title: "Reçue", owner_id: "u-paul", shared_at: at(0) },
      { id: "in2", title: "Par dossier", owner_id: "u-paul", via_folder_name: "Projets", shared_at: at(0) },
      { id: "in3", title: "D'un homonyme", owner_id: "u-x", shared_by: "Paul", shared_at: at(0) },
    ],
    receivedFolders: [{ folder_share_id: "rf1", owner_id: "u-paul", folder_name: "Commun", shared_at: at(6) }],
  });
  expect(items.map((item) => [item.id, item.kind, item.direction])).toEqual([
    ["incoming-in1", "meeting", "incoming"],
    ["msg-1", "meeting", "incoming"],
    ["outgoing-m1-s1", "meeting", "outgoing"],
    ["folder-share-out-fs1", "folder_share", "outgoing"],
    ["msg-2", "text", "outgoing"],
    ["folder-share-in-rf1", "folder_share", "incoming"],
  ]);
  expect(items[1]?.meeting?.title).toBe("Réunion partagée");
  expect(items[5]?.sharerName).toBe("Quelqu'un");
});

it("adds a message once, however often it is read", () => {
  const message = { id: "m", sender_user_id: "u-paul", message_type: "text", body: "Bonjour", created_at: at(1) };
  const once = mergeMessages([], [message], "1");
  const twice = mergeMessages(once, [message, message], "1");
  expect(twice).toBe(once);
  expect(mergeMessages([], [message, message], "1")).toHaveLength(1);
});

// Each letter an item: t/T a text in/out, m/M a meeting in/out.
const itemsOf = (code: string): TimelineItem[] =>
  code.split("").map((letter, index) => ({
    id: String(index),
    kind: letter.toLowerCase() === "t" ? "text" : "meeting",
    direction: letter === letter.toUpperCase() ? "outgoing" : "incoming",
    sharedAt: at(index),
  }));

it.each([
  ["t", ["single"], [true]],
  ["ttt", ["first", "middle", "last"], [false, false, true]],
  ["ttTT", ["first", "last", "first", "last"], [false, true, false, false]],
  ["tmt", ["single", null, "single"], [false, false, true]],
  ["TtT", ["single", "single", "single"], [false, true, false]],
  ["mT", [null, "single"], [true, false]],
  ["TTm", ["first", "last", null], [false, false, true]],
])("bubble shapes and the contact's avatar for %s", (code, shapes, avatars) => {
  const layout = bubbleLayout(itemsOf(code));
  expect(layout.map((each) => each.shape)).toEqual(shapes);
  expect(layout.map((each) => each.avatar)).toEqual(avatars);
});

it.each([
  ["the newest item's", [at(3), at(7), at(5)], at(7)],
  ["items without a time skipped", ["", at(2), "pas une date"], at(2)],
  ["none without any time", ["", "pas une date"], null],
  ["none for an empty timeline", [], null],
])("the timeline's newest time: %s", (_name, times, expected) => {
  const items = times.map((sharedAt, index): TimelineItem => ({ id: `i${String(index)}`, kind: "text", direction: "incoming", sharedAt, body: "" }));
  expect(latestItemTime(items)).toBe(expected);
});
