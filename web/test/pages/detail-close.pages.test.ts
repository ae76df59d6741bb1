// Closing a meeting detail in Chromium against the stand-in, from the
// meetings page, the folders page and "Mes partages": what reaches the
// backend is a transcript the viewer edited and nothing else (time stamps
// and line breaks of an unedited one stay as they are), a reader always
// gets out, and an edit the backend refuses on closing keeps the detail
// open with a way out that drops the edit once confirmed.

import { expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import type { Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const TOKEN = "t-marie";
const TRANSCRIPT = "[00:01] Léa: Bonjour à tous.\n\n[00:05] Hugo: D'accord.";
const EDITED = "D'accord, c'est noté.";

interface World {
  own?: object[];
  shared?: object[];
  folders?: object[];
  conversations?: object[];
  history?: object[];
}

async function standIn(world: World): Promise<void> {
  const { standIn: stub } = pages.world();
  await stub.reset();
  await stub.setState({ users: { [TOKEN]: { id: 1, email: "marie@example.fr", is_admin: false } }, sse_tokens: ["sse-marie"] });
  await stub.post("/__page/meetings", { meetings: world.own ?? [] });
  await stub.post("/__exchanges/state", { shared: world.shared ?? [] });
  await stub.post("/__library/state", {
    templates: [{ id: "tpl-1", name: "Compte rendu", content: "", is_system: true, is_default: true, created_at: "2026-01-01T00:00:00Z" }],
    default_template_id: "tpl-1",
  });
  await stub.post("/__folders/state", { folders: world.folders ?? [] });
  await stub.post("/__orgs/state", {});
  await stub.post("/__profile/state", {
    accounts: { [TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [PAUL_CONTACT] } },
  });
  await stub.post("/__shares/state", { conversations: world.conversations ?? [], history: world.history ?? [], received_folders: [] });
}

const PAUL = "u-paul";
const PAUL_CONTACT = { id: "c-paul", contact_user_id: PAUL, contact_name: "Paul Martin", contact_email: "paul@example.fr", contact_share_id: "PAU456", created_at: "2026-03-01T09:00:00Z" };

type Role = "owner" | "editor" | "reader";

const meetingOf = (role: Role, fields: object = {}) => ({
  id: "m-1",
  title: "Point budget",
  created_at: new Date(Date.now() - 3_600_000).toISOString(),
  transcript_status: "completed",
  transcript_text: TRANSCRIPT,
  summary_status: "completed",
  summary_text: "Le budget est validé.",
  template_id: "tpl-1",
  ...(role === "owner" ? { user_id: "1", owner_id: "1" } : { user_id: "9", owner_id: "9", owner_name: "Paul Martin", is_shared: true, permissions: { role, include_transcript: true } }),
  ...fields,
});

const worldOf = (role: Role, fields: object = {}): World => (role === "owner" ? { own: [meetingOf(role, fields)] } : { shared: [meetingOf(role, fields)] });

function desktop(): MockDesktop {
  const mock = new MockDesktop();
  mock.keepCredentials({ auth_token: TOKEN });
  mock.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  mock.answer("list_jobs", () => []);
  mock.answer("notify_frontend_ready", () => null);
  return mock;
}

async function open(path: string): Promise<Opened> {
  const opened = await pages.open(path, { desktop: desktop() });
  // A loaded two-core machine took seconds to draw a view or answer a click.
  opened.page.setDefaultTimeout(15_000);
  return opened;
}

// The PUTs that carried a transcript, by their text.
const transcriptPuts = () =>
  pages
    .requests()
    .filter((r) => r.method === "PUT" && r.path === "/meetings/m-1")
    .map((r) => (r as unknown as { body_json: { transcript_text?: unknown } }).body_json.transcript_text)
    .filter((text) => text !== undefined);

const toast = (o: Opened, text: string) => o.page.locator(".toast").filter({ hasText: text });

// Edits Hugo's entry in place; the edit is saved when the field is left.
async function editHugo(o: Opened) {
  const dialog = o.page.getByRole("dialog", { name: "Point budget" });
  await dialog.getByText("D'accord.", { exact: true }).click();
  await dialog.getByRole("textbox", { name: "Hugo" }).fill(EDITED);
}

// The details reached the same way from every page: the meetings page by
// its address, the folders page by its folder and meeting.
const PLACES = {
  meetings: { path: (tab: string) => `/meetings/m-1?tab=${tab}`, closed: "/meetings" },
  folders: { path: () => "/dossiers?folder=f1&meeting=m-1", closed: "/dossiers" },
} as const;

const FOLDER = { id: "f1", name: "Projet", meetings: [{ meeting_id: "m-1", title: "Point budget" }] };

interface Case {
  role: Role;
  tab: "transcription" | "summary";
  edit: boolean;
  place: keyof typeof PLACES;
}

const CASES: Case[] = [
  { role: "owner", tab: "transcription", edit: false, place: "meetings" },
  { role: "owner", tab: "summary", edit: false, place: "meetings" },
  { role: "editor", tab: "transcription", edit: false, place: "meetings" },
  { role: "editor", tab: "summary", edit: false, place: "meetings" },
  { role: "reader", tab: "transcription", edit: false, place: "meetings" },
  { role: "reader", tab: "summary", edit: false, place: "meetings" },
  { role: "owner", tab: "transcription", edit: true, place: "meetings" },
  { role: "owner", tab: "summary", edit: true, place: "meetings" },
  { role: "editor", tab: "transcription", edit: true, place: "meetings" },
  { role: "editor", tab: "summary", edit: true, place: "meetings" },
  { role: "owner", tab: "transcription", edit: false, place: "folders" },
  { role: "owner", tab: "transcription", edit: true, place: "folders" },
  { role: "owner", tab: "summary", edit: false, place: "folders" },
];

it.each(CASES)("$role on the $place page, $tab tab, edited: $edit: a transcript PUT exactly when edited, and the detail closes", async ({ role, tab, edit, place }) => {
  await standIn({ ...worldOf(role), folders: [FOLDER] });
  const where = PLACES[place];
  const opened = await open(where.path(tab));
  const { page } = opened;
  const dialog = page.getByRole("dialog", { name: "Point budget" });
  await dialog.waitFor();
  // Each tab is drawn with what the meeting holds before closing.
  if (tab === "transcription" || edit) {
    await dialog.getByRole("tab", { name: "Échanges" }).click();
    await dialog.getByText("Bonjour à tous.").waitFor();
  }
  if (edit) {
    await editHugo(opened);
    if (tab === "summary") {
      // Leaving the field for the other tab saves the edit.
      await dialog.getByRole("tab", { name: "Synthèse" }).click();
      await expect.poll(() => transcriptPuts().length).toBe(1);
    }
  }
  if (tab === "summary") {
    await dialog.getByRole("tab", { name: "Synthèse" }).click();
    await dialog.getByText("Le budget est validé.").first().waitFor();
  }
  if (edit) await dialog.getByRole("button", { name: "Fermer" }).click();
  else await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  expect(new URL(page.url()).pathname).toBe(where.closed);
  const puts = transcriptPuts();
  if (!edit) {
    expect(puts).toEqual([]);
    return;
  }
  expect(puts).toHaveLength(1);
  expect(puts[0]).toContain(`Hugo: ${EDITED}`);
  expect(puts[0]).toContain("Léa: Bonjour à tous.");
});

it("a reader's detail opened on a transcript it cannot change closes by × and Escape without any request to change it", async () => {
  await standIn(worldOf("reader"));
  const opened = await open("/meetings/m-1?tab=transcription");
  const { page } = opened;
  const dialog = page.getByRole("dialog", { name: "Point budget" });
  await dialog.getByText("Bonjour à tous.").waitFor();
  await dialog.getByRole("button", { name: "Fermer" }).click();
  await dialog.waitFor({ state: "detached" });
  // A card pressed within moments of a close opens nothing: pressed again while so.
  const card = page.locator("article.meeting-card", { hasText: "Point budget" });
  await expect
    .poll(async () => {
      if ((await dialog.count()) === 0) await card.click();
      return dialog.count();
    })
    .toBe(1);
  await dialog.getByRole("tab", { name: "Échanges" }).click();
  await dialog.getByText("Bonjour à tous.").waitFor();
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  expect(pages.requests().filter((r) => r.method === "PUT")).toEqual([]);
  expect(await toast(opened, "Impossible d'enregistrer la transcription avant fermeture").count()).toBe(0);
});

// A refused save of an edit, on closing: the detail stays, then offers to
// close with the edit dropped; staying keeps the edit, dropping closes.
async function refusedEditOnClosing(opened: Opened, closedPath: string) {
  const { page } = opened;
  const dialog = page.getByRole("dialog", { name: "Point budget" });
  await dialog.getByText("Bonjour à tous.").waitFor();
  await pages.world().standIn.script({ method: "PUT", path: "/meetings/*", responses: [{ status: 503, body: { detail: "indisponible" } }], then: "repeat_last" });
  await editHugo(opened);
  await dialog.getByRole("button", { name: "Fermer" }).click();
  await toast(opened, "Impossible d'enregistrer la transcription avant fermeture").first().waitFor();
  const ask = page.getByRole("alertdialog", { name: "Fermer sans enregistrer ?" });
  await ask.waitFor();
  expect(await dialog.count()).toBe(1);
  // Staying keeps the detail and the edit.
  await ask.getByRole("button", { name: "Continuer l'édition" }).click();
  await ask.waitFor({ state: "detached" });
  await dialog.getByText(EDITED).waitFor();
  expect(transcriptPuts().at(-1)).toContain(`Hugo: ${EDITED}`);
  // Closing again tries again, and the backend still refuses.
  const before = transcriptPuts().length;
  await page.keyboard.press("Escape");
  await ask.waitFor();
  expect(transcriptPuts().length).toBe(before + 1);
  await ask.getByRole("button", { name: "Fermer sans enregistrer" }).click();
  await dialog.waitFor({ state: "detached" });
  expect(new URL(page.url()).pathname).toBe(closedPath);
  expect(transcriptPuts().length).toBe(before + 1);
}

it("on the meetings page an edit refused on closing keeps the detail, and the confirmed way out drops it; the card reopens on the saved text", async () => {
  await standIn(worldOf("owner"));
  const opened = await open("/meetings/m-1?tab=transcription");
  await refusedEditOnClosing(opened, "/meetings");
  const dialog = opened.page.getByRole("dialog", { name: "Point budget" });
  const card = opened.page.locator("article.meeting-card", { hasText: "Point budget" });
  await expect
    .poll(async () => {
      if ((await dialog.count()) === 0) await card.click();
      return dialog.count();
    })
    .toBe(1);
  await dialog.getByRole("tab", { name: "Échanges" }).click();
  await dialog.getByText("D'accord.", { exact: true }).waitFor();
  expect(await dialog.getByText(EDITED).count()).toBe(0);
});

it("on the folders page an edit refused on closing keeps the detail, and the confirmed way out drops it", async () => {
  await standIn({ ...worldOf("owner"), folders: [FOLDER] });
  const opened = await open("/dossiers?folder=f1&meeting=m-1");
  await opened.page.getByRole("dialog", { name: "Point budget" }).getByRole("tab", { name: "Échanges" }).click();
  await refusedEditOnClosing(opened, "/dossiers");
});

const sharedWithPaul = [
  { contact_user_id: PAUL, contact_name: "Paul Martin", shares: [{ share_id: "s1", meeting_id: "m-1", role: "reader", shared_at: new Date(Date.now() - 20 * 60_000).toISOString() }] },
];
const paulTalk = [{ contact_user_id: PAUL, contact_name: "Paul Martin", contact_email: "paul@example.fr", messages: [] }];

async function openFromShares(opened: Opened) {
  const { page } = opened;
  await page.getByRole("heading", { name: "Mes partages", level: 1 }).waitFor();
  const region = page.getByRole("region", { name: "Paul Martin" });
  if ((await region.count()) === 0) {
    await page
      .getByRole("button", { name: /Paul Martin/ })
      .first()
      .click();
    await region.waitFor();
  }
  await region.locator(".shares-meeting-card", { hasText: "Point budget" }).click();
  const dialog = page.getByRole("dialog", { name: "Point budget" });
  await dialog.waitFor();
  return dialog;
}

it('in "Mes partages" an unedited detail closes on both tabs without a request, and an edit is sent once', async () => {
  await standIn({ ...worldOf("owner"), conversations: paulTalk, history: sharedWithPaul });
  const opened = await open("/shares");
  let dialog = await openFromShares(opened);
  await dialog.getByText("Le budget est validé.").first().waitFor();
  await opened.page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  dialog = await openFromShares(opened);
  await dialog.getByRole("tab", { name: "Échanges" }).click();
  await dialog.getByText("Bonjour à tous.").waitFor();
  await opened.page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  expect(transcriptPuts()).toEqual([]);

  dialog = await openFromShares(opened);
  await dialog.getByRole("tab", { name: "Échanges" }).click();
  await editHugo(opened);
  await dialog.getByRole("button", { name: "Fermer" }).click();
  await dialog.waitFor({ state: "detached" });
  expect(transcriptPuts()).toHaveLength(1);
  expect(transcriptPuts()[0]).toContain(`Hugo: ${EDITED}`);
});

it('in "Mes partages" an edit refused on closing keeps the detail, and the confirmed way out drops it', async () => {
  await standIn({ ...worldOf("owner"), conversations: paulTalk, history: sharedWithPaul });
  const opened = await open("/shares");
  const dialog = await openFromShares(opened);
  await dialog.getByRole("tab", { name: "Échanges" }).click();
  await refusedEditOnClosing(opened, "/shares");
});
