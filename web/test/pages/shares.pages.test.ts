// "Mes partages" in Chromium against the stand-in: a message that arrives
// both by server event and by the 3 s read shows once, the composer cuts
// at 1,000 characters, a reply sends its quote as "> " lines, and a
// contact's conversation holds only what that contact shared.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import type { Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const TOKEN = "t-marie";
const PAUL = "u-paul";
const MESSAGES = `/api/me/conversations/with/${PAUL}/messages`;
const minutesAgo = (n: number) => new Date(Date.now() - n * 60_000).toISOString();
const UUID_OWN = "0b7c1f9e-3d2a-4c5b-8e6f-112233445566";

interface World {
  conversations?: object[];
  history?: object[];
  received_folders?: object[];
  shared?: object[];
}

async function standIn(world: World = {}): Promise<void> {
  const { standIn: stub } = pages.world();
  await stub.reset();
  await stub.setState({ users: { [TOKEN]: { id: 1, email: "marie@example.fr", is_admin: false } }, sse_tokens: ["sse-marie"] });
  await stub.post("/__page/meetings", { meetings: [] });
  await stub.post("/__exchanges/state", { shared: world.shared ?? [] });
  await stub.post("/__profile/state", {
    accounts: { [TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
  await stub.post("/__shares/state", { conversations: world.conversations ?? [], history: world.history ?? [], received_folders: world.received_folders ?? [] });
}

async function openShares(audit = false): Promise<Opened> {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: TOKEN });
  desktop.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  desktop.answer("list_jobs", () => []);
  desktop.answer("notify_frontend_ready", () => null);
  const opened = await pages.open("/shares", { desktop, audit });
  opened.page.setDefaultTimeout(8_000);
  await opened.page.getByRole("heading", { name: "Mes partages", level: 1 }).waitFor();
  return opened;
}

const paulTalk = (messages: object[]) => [{ contact_user_id: PAUL, contact_name: "Paul Martin", contact_email: "paul@example.fr", messages }];
const openPaul = async (o: Opened) => {
  await o.page.getByRole("button", { name: /Paul Martin/ }).first().click();
  await o.page.getByRole("region", { name: "Paul Martin" }).waitFor();
};
const bubbles = (o: Opened, text: string) => o.page.locator(".shares-body", { hasText: text });
const sent = () =>
  pages
    .requests()
    .filter((r) => r.method === "POST" && r.path === MESSAGES)
    .map((r) => (r as unknown as { body_json: unknown }).body_json);

beforeEach(async () => {
  await standIn();
});

it("a message pushed as an event and read again by the 3 s poll shows as one bubble", async () => {
  await standIn({ conversations: paulTalk([{ id: "8f14e45f-ceea-4e6b-9e2a-1b2c3d4e5f60", sender_user_id: PAUL, message_type: "text", body: "Bonjour", created_at: minutesAgo(5) }]) });
  const opened = await openShares(true);
  await openPaul(opened);
  await bubbles(opened, "Bonjour").waitFor();
  const streams = () => pages.requests().filter((r) => r.path === "/api/events/stream").length;
  await expect.poll(streams).toBe(1);
  const message = { id: "9a14e45f-ceea-4e6b-9e2a-1b2c3d4e5f61", sender_user_id: PAUL, message_type: "text", body: "Tu as vu la synthèse ?", created_at: new Date().toISOString() };
  await pages.world().standIn.post("/__shares/message", { contact_user_id: PAUL, message });
  await pages.world().standIn.pushEvent({ type: "message.created", contact_user_id: PAUL, message });
  await bubbles(opened, "Tu as vu la synthèse ?").waitFor();
  // Past two reads of the poll, which return the same message again.
  const reads = () => pages.requests().filter((r) => r.method === "GET" && r.path === MESSAGES).length;
  const before = reads();
  await expect.poll(reads, { timeout: 8_000 }).toBeGreaterThanOrEqual(before + 2);
  expect(await bubbles(opened, "Tu as vu la synthèse ?").count()).toBe(1);
  expect(await opened.page.locator(".shares-item").count()).toBe(2);
});

it("the composer cuts the 1,001st character and shows the counter in amber at 1,000", async () => {
  await standIn({ conversations: paulTalk([{ id: "8f14e45f-ceea-4e6b-9e2a-1b2c3d4e5f60", sender_user_id: PAUL, message_type: "text", body: "Salut", created_at: minutesAgo(3) }]) });
  const opened = await openShares();
  await openPaul(opened);
  const field = opened.page.getByRole("textbox", { name: "Écrire un message…" });
  await field.fill("a".repeat(919));
  expect(await opened.page.locator(".shares-counter").count()).toBe(0);
  await field.fill("a".repeat(999));
  await opened.page.getByText("999/1000").waitFor();
  expect(await opened.page.locator(".shares-counter--full").count()).toBe(0);
  await field.fill("a".repeat(1_001));
  expect((await field.inputValue()).length).toBe(1_000);
  await opened.page.locator(".shares-counter--full", { hasText: "1000/1000" }).waitFor();
  await field.press("Enter");
  await expect.poll(sent).toEqual([{ body: "a".repeat(1_000) }]);
});

it("a reply sends the quoted lines as \"> \" lines, a blank line and the text; only stored own messages can be deleted", async () => {
  await standIn({
    conversations: paulTalk([
      { id: "8f14e45f-ceea-4e6b-9e2a-1b2c3d4e5f60", sender_user_id: PAUL, message_type: "text", body: "un\ndeux\ntrois", created_at: minutesAgo(9) },
      { id: "not-a-uuid", sender_user_id: "1", message_type: "text", body: "Sans identifiant", created_at: minutesAgo(8) },
      { id: UUID_OWN, sender_user_id: "1", message_type: "text", body: "Le mien", created_at: minutesAgo(7) },
    ]),
  });
  const opened = await openShares();
  const { page } = opened;
  await openPaul(opened);
  const item = (text: string) => page.locator(".shares-item", { has: page.locator(".shares-body", { hasText: text }) });
  await item("un").waitFor();
  expect(await item("Sans identifiant").getByRole("button", { name: "Supprimer" }).count()).toBe(0);
  expect(await item("un").getByRole("button", { name: "Supprimer" }).count()).toBe(0);
  await item("Le mien").getByRole("button", { name: "Supprimer" }).waitFor();
  await item("un").getByRole("button", { name: "Répondre" }).click();
  await page.getByText("En réponse à").waitFor();
  const field = page.getByRole("textbox", { name: "Écrire un message…" });
  expect(await page.evaluate(() => document.activeElement?.tagName)).toBe("TEXTAREA");
  await field.fill("Merci");
  await field.press("Enter");
  await expect.poll(sent).toEqual([{ body: "> un\n> deux\n> trois\n\nMerci" }]);
  // The answer shows its quote as a strip above its text; the target is gone.
  const answer = item("Merci");
  await answer.locator(".shares-quote", { hasText: "deux" }).waitFor();
  expect(await page.getByText("En réponse à").count()).toBe(0);
  expect(await field.inputValue()).toBe("");
});

it("a contact's conversation shows a meeting shared through a folder only as the folder card, and not a stranger's meeting of the same name", async () => {
  await standIn({
    conversations: paulTalk([]),
    shared: [
      { id: "m-direct", title: "Point direct", owner_id: PAUL, shared_by: "Paul Martin", shared_at: minutesAgo(30) },
      { id: "m-folder", title: "Par le dossier", owner_id: PAUL, shared_by: "Paul Martin", via_folder_id: "f1", via_folder_name: "Projets", shared_at: minutesAgo(20) },
      { id: "m-stranger", title: "Réunion d'un autre", owner_id: "u-other", shared_by: "Paul Martin", shared_at: minutesAgo(10) },
    ],
    received_folders: [{ folder_share_id: "fs1", folder_id: "f1", folder_name: "Projets", role: "contributor", owner_id: PAUL, owner_name: "Paul Martin", shared_at: minutesAgo(25) }],
  });
  const opened = await openShares();
  const { page } = opened;
  // Two entries named Paul Martin: the stranger's (newer) first, then the contact's.
  const rows = page.locator(".shares-row", { hasText: "Paul Martin" });
  await expect.poll(() => rows.count()).toBe(2);
  const region = page.getByRole("region", { name: "Paul Martin" });
  const shown = async () => ({
    meetings: await region.locator(".shares-meeting-title").allInnerTexts(),
    folders: (await region.locator(".shares-folder-card p:first-child").allInnerTexts()).map((text) => text.trim()),
  });
  await rows.last().click();
  await region.locator(".shares-meeting-title").first().waitFor();
  expect(await shown()).toEqual({ meetings: ["Point direct"], folders: ['Paul Martin vous a partagé le dossier "Projets"'] });
  await rows.first().click();
  await region.locator(".shares-meeting-title", { hasText: "Réunion d'un autre" }).waitFor();
  expect(await shown()).toEqual({ meetings: ["Réunion d'un autre"], folders: [] });
});

it("the sidebar counts an unread conversation without a count as 1, and others by their count", async () => {
  await standIn({
    conversations: [
      { contact_user_id: "u-a", contact_name: "A", last_message_at: minutesAgo(1), has_unread: true },
      { contact_user_id: "u-b", contact_name: "B", last_message_at: minutesAgo(2), has_unread: true, unread_count: 4 },
      { contact_user_id: "u-c", contact_name: "C", last_message_at: minutesAgo(3), has_unread: true, unread_count: 0 },
    ],
  });
  const opened = await openShares();
  await opened.page.locator('[title="5 conversations non lues"]').waitFor();
});
