// "Mes partages" in Chromium against the stand-in: a message that arrives
// both by server event and by the 3 s read shows once, the composer cuts
// at 1,000 characters, a reply sends its quote as "> " lines, a contact's
// conversation holds only what that contact shared, opening one moves its
// row to its newest message's time, a revocation is asked first, and an organisation's group conversation shares meetings with the
// export allowed only to editors and shows a refused deletion again.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { CUT_CONNECTION, dropFaults, FAILED_READS, type Opened } from "./harness";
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
  meetings?: object[];
  orgs?: object;
  folders?: object[];
}

async function standIn(world: World = {}): Promise<void> {
  const { standIn: stub } = pages.world();
  await stub.reset();
  await stub.setState({ users: { [TOKEN]: { id: 1, email: "marie@example.fr", is_admin: false } }, sse_tokens: ["sse-marie"] });
  await stub.post("/__page/meetings", { meetings: world.meetings ?? [] });
  await stub.post("/__orgs/state", world.orgs ?? {});
  await stub.post("/__folders/state", { folders: world.folders ?? [] });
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
  // A loaded two-core machine took over 8 s to draw the view or answer a click.
  opened.page.setDefaultTimeout(15_000);
  await opened.page.getByRole("heading", { name: "Mes partages", level: 1 }).waitFor();
  return opened;
}

const paulTalk = (messages: object[]) => [{ contact_user_id: PAUL, contact_name: "Paul Martin", contact_email: "paul@example.fr", messages }];
const openPaul = async (o: Opened) => {
  await o.page
    .getByRole("button", { name: /Paul Martin/ })
    .first()
    .click();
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
  await expect.poll(reads, { timeout: 20_000 }).toBeGreaterThanOrEqual(before + 2);
  expect(await bubbles(opened, "Tu as vu la synthèse ?").count()).toBe(1);
  expect(await opened.page.locator(".shares-item").count()).toBe(2);
});

it("messages pushed together as events all show, even those the backend's read does not return", async () => {
  await standIn({ conversations: paulTalk([{ id: "8f14e45f-ceea-4e6b-9e2a-1b2c3d4e5f60", sender_user_id: PAUL, message_type: "text", body: "Bonjour", created_at: minutesAgo(5) }]) });
  const opened = await openShares();
  await openPaul(opened);
  await bubbles(opened, "Bonjour").waitFor();
  await expect.poll(() => pages.requests().filter((r) => r.path === "/api/events/stream").length).toBe(1);
  const pushed = Array.from({ length: 5 }, (_, index) => ({
    id: `9a14e45f-ceea-4e6b-9e2a-1b2c3d4e5f7${String(index)}`,
    sender_user_id: PAUL,
    message_type: "text",
    body: `Poussé ${String(index)}`,
    created_at: new Date(Date.now() + index).toISOString(),
  }));
  await Promise.all(pushed.map((message) => pages.world().standIn.pushEvent({ type: "message.created", contact_user_id: PAUL, message })));
  await expect.poll(() => opened.page.locator(".shares-body", { hasText: "Poussé" }).count()).toBe(5);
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

it('a reply sends the quoted lines as "> " lines, a blank line and the text; only stored own messages can be deleted', async () => {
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

it("an opened conversation the inbox does not list moves its row to the newest message's time, though the inbox's next read fails", async () => {
  const daysAgo = (n: number) => minutesAgo(n * 24 * 60);
  await standIn({
    conversations: paulTalk([{ id: "8f14e45f-ceea-4e6b-9e2a-1b2c3d4e5f60", sender_user_id: PAUL, message_type: "text", body: "Bonjour", created_at: minutesAgo(5) }]),
    history: [
      {
        contact_user_id: PAUL,
        contact_name: "Paul Martin",
        contact_email: "paul@example.fr",
        last_shared_at: daysAgo(3),
        folder_shares: [{ folder_share_id: "fs-out", folder_id: "f1", folder_name: "Projets", role: "reader", shared_at: daysAgo(3) }],
      },
    ],
  });
  const { standIn: stub } = pages.world();
  // The backend's inbox does not list Paul yet.
  await stub.script({ method: "GET", path: "/api/me/conversations", responses: [{ body: { conversations: [] } }], then: "repeat_last" });
  const opened = await openShares();
  const { page } = opened;
  const row = page.locator(".shares-row", { hasText: "Paul Martin" });
  await row.getByText("il y a 3 j").waitFor();
  const inboxReads = () => pages.requests().filter((r) => r.method === "GET" && r.path === "/api/me/conversations").length;
  const readsBefore = inboxReads();
  await stub.script({ method: "GET", path: "/api/me/conversations", responses: [{ status: 503, body: { detail: "Service Unavailable" } }], then: "repeat_last" });
  await openPaul(opened);
  await bubbles(opened, "Bonjour").waitFor();
  // The inbox was read again (and refused); the row keeps the message's time.
  await expect.poll(inboxReads).toBeGreaterThan(readsBefore);
  await row.getByText(/^il y a \d+ min$/).waitFor();
  expect(await row.getByText("il y a 3 j").count()).toBe(0);
  dropFaults(opened, ["console error: [shares] inbox read failed:"]);
});

const COMITE = { id: "m-1", title: "Comité", summary_status: "completed", transcript_status: "completed", created_at: minutesAgo(90), duration_seconds: 1_800 };
const asked = () => pages.requests().filter((r) => r.method === "DELETE" && r.path.startsWith("/api/meetings/m-1/shares/"));

it('revoking a meeting share asks first: "Annuler" sends nothing, "Retirer le partage" sends the DELETE and the card goes', async () => {
  await standIn({
    meetings: [COMITE],
    conversations: paulTalk([]),
    history: [{ contact_user_id: PAUL, contact_name: "Paul Martin", shares: [{ share_id: "s1", meeting_id: "m-1", role: "reader", shared_at: minutesAgo(20) }] }],
  });
  const opened = await openShares();
  const { page } = opened;
  await openPaul(opened);
  const card = page.locator(".shares-item", { has: page.locator(".shares-meeting-title", { hasText: "Comité" }) });
  await card.waitFor();
  await card.getByRole("button", { name: "Retirer le partage" }).click();
  const question = page.getByRole("alertdialog", { name: "Retirer le partage ?" });
  await question.getByText("Paul Martin ne pourra plus accéder à « Comité ». Êtes-vous sûr de vouloir retirer ce partage ?").waitFor();
  await question.getByRole("button", { name: "Annuler" }).click();
  await question.waitFor({ state: "detached" });
  // The next 3 s read, asked after the answer, marks the end of what the answer sent.
  const reads = () => pages.requests().filter((r) => r.method === "GET" && r.path === MESSAGES).length;
  const before = reads();
  await expect.poll(reads, { timeout: 8_000 }).toBeGreaterThan(before);
  expect(asked()).toEqual([]);
  expect(await card.count()).toBe(1);

  await card.getByRole("button", { name: "Retirer le partage" }).click();
  await question.getByRole("button", { name: "Retirer le partage" }).click();
  await expect.poll(() => asked().map((r) => r.path)).toEqual([`/api/meetings/m-1/shares/${PAUL}`]);
  await card.waitFor({ state: "detached" });
});

it("a meeting card opens the meeting detail with Enter, and a quote strip leads back to the quoted message", async () => {
  await standIn({
    meetings: [COMITE],
    conversations: paulTalk([
      { id: "8f14e45f-ceea-4e6b-9e2a-1b2c3d4e5f60", sender_user_id: PAUL, message_type: "text", body: "Le budget est validé", created_at: minutesAgo(9) },
      { id: UUID_OWN, sender_user_id: "1", message_type: "text", body: "> Le budget est validé\n\nParfait", created_at: minutesAgo(8) },
    ]),
    history: [{ contact_user_id: PAUL, contact_name: "Paul Martin", shares: [{ share_id: "s1", meeting_id: "m-1", role: "reader", shared_at: minutesAgo(20) }] }],
  });
  const opened = await openShares();
  const { page } = opened;
  await openPaul(opened);
  await page.getByRole("button", { name: "Aller au message cité : Le budget est validé" }).click();
  await page.locator(".shares-item--pulse", { has: page.locator(".shares-body", { hasText: "Le budget est validé" }) }).waitFor();
  const card = page.locator(".shares-meeting-card", { hasText: "Comité" });
  await card.focus();
  await page.keyboard.press("Enter");
  await page.getByRole("dialog", { name: "Comité" }).waitFor();
  expect(pages.requests().some((r) => r.method === "GET" && r.path === "/simple/meetings/m-1")).toBe(true);
});

const ACME = { id: "o1", name: "Acme" };
const openAcme = async (o: Opened) => {
  await o.page.getByRole("button", { name: "Acme", exact: true }).click();
  const region = o.page.getByRole("region", { name: "Acme" });
  await region.getByText("Groupe d'organisation").waitFor();
  return region;
};
const orgShares = () =>
  pages
    .requests()
    .filter((r) => r.method === "POST" && r.path === "/api/meetings/m-1/share-organization")
    .map((r) => (r as unknown as { body_json: unknown }).body_json);

it("an organisation share as reader sends can_export false, as editor true, and the meeting joins the group's timeline", async () => {
  await standIn({ meetings: [COMITE, { ...COMITE, id: "m-2", title: "Brouillon", summary_status: "processing" }], orgs: { organizations: [ACME] } });
  const opened = await openShares(true);
  const { page } = opened;
  const region = await openAcme(opened);
  await expect.poll(() => pages.requests().filter((r) => r.method === "POST" && r.path === "/api/organizations/o1/conversation/read").length).toBe(1);
  await region.getByText("Démarrez la discussion du groupe").waitFor();

  const share = async (role: "Lecteur" | "Éditeur") => {
    await region.getByRole("button", { name: "Partager une réunion", exact: true }).click();
    const wizard = page.getByRole("dialog", { name: "Choisir l'échange" });
    await wizard.getByText("Comité").waitFor();
    // Only meetings with a summary, and no folders in a group conversation.
    expect(await wizard.getByText("Brouillon").count()).toBe(0);
    expect(await wizard.getByRole("button", { name: "Dossier" }).count()).toBe(0);
    await wizard.getByRole("checkbox").check();
    await wizard.getByRole("button", { name: "Suivant (1)" }).click();
    const settings = page.getByRole("dialog", { name: "Paramètres du partage" });
    await settings.getByText("1 réunion sélectionnée").waitFor();
    await settings.getByRole("radio", { name: role }).check();
    await settings.getByRole("button", { name: "Partager" }).click();
    await settings.waitFor({ state: "detached" });
  };
  await share("Lecteur");
  await expect.poll(orgShares).toEqual([{ organization_id: "o1", permissions: { can_view: true, can_export: false, include_transcript: false } }]);
  await region.locator(".shares-meeting-title", { hasText: "Comité" }).waitFor();
  await share("Éditeur");
  await expect.poll(() => orgShares()[1]).toEqual({ organization_id: "o1", permissions: { can_view: true, can_export: true, include_transcript: false } });
});

it("a group message whose deletion the backend refuses shows again with the error", async () => {
  const own = { id: UUID_OWN, sender_user_id: "1", sender_name: "Marie Curie", body: "À garder", created_at: minutesAgo(4) };
  const theirs = { id: "8f14e45f-ceea-4e6b-9e2a-1b2c3d4e5f60", sender_user_id: "u-b", sender_name: "Bruno", body: "Bonjour à tous", created_at: minutesAgo(5) };
  await standIn({ orgs: { organizations: [ACME], messages: { o1: [theirs, own] } } });
  const opened = await openShares();
  const { page } = opened;
  const region = await openAcme(opened);
  const bubble = (text: string) => region.locator(".shares-item", { has: page.locator(".shares-body", { hasText: text }) });
  await bubble("À garder").waitFor();
  expect(await bubble("Bonjour à tous").getByRole("button", { name: "Supprimer" }).count()).toBe(0);
  await region.getByText("Bruno").waitFor();
  await pages.world().standIn.script({ method: "DELETE", path: `/api/organizations/o1/conversation/messages/${UUID_OWN}`, responses: [{ status: 503, body: { detail: "Indisponible" } }] });
  await bubble("À garder").getByRole("button", { name: "Supprimer" }).click();
  await page.getByText("Impossible de supprimer le message.").waitFor();
  await bubble("À garder").waitFor();
  expect(await region.locator(".shares-item").count()).toBe(2);
});

it('the members dialog reads the members each time it opens and shows an owner as "Admin"', async () => {
  await standIn({
    orgs: {
      organizations: [ACME],
      members: {
        o1: [
          { id: "mb1", user_id: "u-b", user_full_name: "Bruno Petit", user_email: "bruno@example.fr", role: "owner" },
          { id: "mb2", user_id: "u-c", user_email: "chloe@example.fr", role: "membre" },
        ],
      },
    },
  });
  const opened = await openShares(true);
  const { page } = opened;
  const members = () => pages.requests().filter((r) => r.method === "GET" && r.path === "/api/organizations/o1/members").length;
  await page.getByRole("button", { name: "Voir les membres – Acme" }).click();
  const dialog = page.getByRole("dialog", { name: "Membres – Acme" });
  await dialog.getByText("Bruno Petit").waitFor();
  expect(await dialog.locator(".shares-members li").allInnerTexts()).toEqual([
    expect.stringMatching(/Bruno Petit[\s\S]*bruno@example.fr[\s\S]*Admin/),
    expect.stringMatching(/chloe@example.fr[\s\S]*membre/),
  ]);
  await dialog.getByRole("button", { name: "Fermer" }).click();
  await dialog.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Voir les membres – Acme" }).click();
  await dialog.getByText("Bruno Petit").waitFor();
  await expect.poll(members).toBe(2);
});

it('with a contact, the wizard offers "Dossier" for folders of one\'s own, and a contact without a share id gets the registration error and nothing', async () => {
  await standIn({
    meetings: [COMITE],
    conversations: [{ contact_user_id: PAUL, contact_name: "Paul Martin", last_message_at: minutesAgo(2) }],
    folders: [
      { id: "f-own", name: "Projets", meeting_count: 2 },
      { id: "f-in", name: "Reçu", is_shared: true },
    ],
  });
  const opened = await openShares();
  const { page } = opened;
  await openPaul(opened);
  await page.getByRole("region", { name: "Paul Martin" }).getByRole("button", { name: "Partager une réunion", exact: true }).click();
  const wizard = page.getByRole("dialog", { name: "Choisir l'échange" });
  await wizard.getByRole("button", { name: "Dossier" }).click();
  await wizard.getByText("Projets").waitFor();
  expect(await wizard.getByText("Reçu").count()).toBe(0);
  await wizard.getByText("2 réunions").waitFor();
  await wizard.getByRole("checkbox").check();
  await wizard.getByRole("button", { name: "Suivant (1)" }).click();
  const settings = page.getByRole("dialog", { name: "Paramètres du partage" });
  await settings.getByText("1 dossier sélectionné").waitFor();
  expect(await settings.getByRole("radio").count()).toBe(3);
  await settings.getByRole("button", { name: "Partager" }).click();
  await page.getByText("Ce contact ne peut pas recevoir de partage. Vérifiez qu'il est bien inscrit sur la plateforme.").waitFor();
  // The wizard stays on its second step, and nothing was sent.
  await settings.getByText("1 dossier sélectionné").waitFor();
  expect(pages.requests().filter((r) => r.method === "POST" && r.path.startsWith("/api/folders/"))).toEqual([]);
});

it.each(FAILED_READS)('a conversation list whose conversations\' read was %s says so with "Réessayer", never "Aucune conversation"; retrying reads it', async (_, reply) => {
  await standIn({ conversations: paulTalk([{ id: "8f14e45f-ceea-4e6b-9e2a-1b2c3d4e5f60", sender_user_id: PAUL, message_type: "text", body: "Bonjour", created_at: minutesAgo(5) }]) });
  const { standIn: stub } = pages.world();
  await stub.script({ method: "GET", path: "/api/me/conversations", responses: [reply], then: "repeat_last" });
  const opened = await openShares();
  const { page } = opened;
  const failed = page.getByRole("alert").filter({ hasText: "Impossible de charger les partages. Vérifiez votre connexion ou réessayez plus tard." });
  await failed.waitFor();
  expect(await page.getByText("Aucune conversation", { exact: true }).count()).toBe(0);
  await stub.script({ method: "GET", path: "/api/me/conversations", responses: [{ route: true }], then: "repeat_last" });
  await failed.getByRole("button", { name: "Réessayer" }).click();
  await page
    .getByRole("button", { name: /Paul Martin/ })
    .first()
    .waitFor();
  expect(await failed.count()).toBe(0);
  dropFaults(opened, [CUT_CONNECTION]);
});
