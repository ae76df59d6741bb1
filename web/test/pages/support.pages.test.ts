// The back office's support tickets in Chromium against the stand-in
// (tests/support/page_routes_support.py): the list with its unread marks, a
// ticket chosen through the address, the thread's authors, a reply sent from
// the keyboard and shown once whatever the 3 s re-read and the backend's
// event bring, and a closed ticket without composer.

import { beforeEach, expect, it } from "vitest";

import { arrangeAdmin, openAsAdministrator } from "./adminSession";
import { pageSuite } from "./suite";

const pages = pageSuite();
const minutesAgo = (n: number) => new Date(Date.now() - n * 60_000).toISOString();

const TICKETS = [
  {
    id: "t1",
    title: "Export PDF cassé",
    status: "open",
    organization_id: "o1",
    organization_name: "Mairie de Lyon",
    created_by_name: "Paul Martin",
    super_has_unread: true,
    messages: [
      { id: "m1", author_role: "org_admin", author_name: "Admin", author_email: "paul@lyon.fr", body: "L'export ne marche plus.\nDepuis hier.", created_at: minutesAgo(30) },
      { id: "m2", author_role: "super_admin", author_name: null, body: "Nous regardons.", created_at: minutesAgo(20) },
    ],
  },
  {
    id: "t2",
    title: "Facturation",
    status: "closed",
    organization_name: "Agence Sud",
    super_has_unread: false,
    messages: [{ id: "m9", author_role: "org_admin", author_name: "Claire", body: "Merci !", created_at: minutesAgo(90) }],
  },
];

beforeEach(async () => {
  await arrangeAdmin(pages);
  await pages.world().standIn.post("/__support/state", { tickets: TICKETS });
});

async function openTickets(address: string, audit = false) {
  const opened = await openAsAdministrator(pages, address, { audit });
  opened.page.setDefaultTimeout(8_000);
  return opened;
}

const thread = (page: import("playwright-core").Page) => page.getByRole("list", { name: "Messages du ticket" });

it("a ticket chosen in the list opens its thread, goes into the address and loses its unread mark", async () => {
  const { page } = await openTickets("/admin?tab=support_tickets", true);
  await page.getByText("1 non lu").waitFor();
  await page.getByRole("button", { name: /Export PDF cassé/ }).click();
  await expect.poll(() => new URL(page.url()).searchParams.get("ticket")).toBe("t1");
  await page.getByText("Mairie de Lyon · Paul Martin").waitFor();
  // The organisation's "Admin" is shown by e-mail; support's own message, unnamed, as support.
  const messages = thread(page).getByRole("listitem");
  await expect.poll(() => messages.count()).toBe(2);
  expect(await messages.nth(0).textContent()).toContain("paul@lyon.fr · ");
  expect(await messages.nth(1).textContent()).toContain("Vantrel Support · ");
  await expect.poll(() => page.getByRole("img", { name: "Non lu" }).count()).toBe(0);
  expect(await page.getByText("1 non lu").count()).toBe(0);
});

it("a reply sent with Ctrl+Enter shows once, past the 3 s re-read and the backend's event for it", async () => {
  const { page } = await openTickets("/admin?tab=support_tickets&ticket=t1");
  await thread(page).getByText("Nous regardons.").waitFor();
  const field = page.getByRole("textbox", { name: "Votre message…" });
  expect(await page.getByRole("button", { name: "Envoyer" }).isDisabled()).toBe(true);
  await field.fill("Corrigé dans la 1.9.");
  await field.press("Control+Enter");
  await thread(page).getByText("Corrigé dans la 1.9.").waitFor();
  expect(await field.inputValue()).toBe("");
  const sent = pages.requests().filter((r) => r.method === "POST" && r.path === "/admin/support-tickets/t1/messages");
  expect(sent.map((r) => (r as unknown as { body_json: unknown }).body_json)).toEqual([{ body: "Corrigé dans la 1.9." }]);
  // The event for the same message, then two re-reads of the open ticket.
  await expect.poll(() => pages.requests().filter((r) => r.path === "/api/events/stream").length).toBeGreaterThan(0);
  await pages.world().standIn.pushEvent({
    type: "support_ticket.message",
    ticket_id: "t1",
    org_id: "o1",
    message: { id: "support-1", author_role: "super_admin", body: "Corrigé dans la 1.9.", created_at: new Date().toISOString() },
  });
  const reads = () => pages.requests().filter((r) => r.method === "GET" && r.path === "/admin/support-tickets/t1").length;
  const before = reads();
  await expect.poll(reads, { timeout: 12_000 }).toBeGreaterThanOrEqual(before + 2);
  expect(await thread(page).getByText("Corrigé dans la 1.9.").count()).toBe(1);
  // Another organisation's message event reaches the support side too.
  await pages.world().standIn.pushEvent({
    type: "support_ticket.message",
    ticket_id: "t2",
    org_id: "o2",
    message: { id: "m10", author_role: "org_admin", body: "Encore une question", created_at: new Date().toISOString() },
  });
  await page.getByText("Encore une question").waitFor();
  await page.getByText("1 non lu").waitFor();
});

it("a closed ticket has no composer; a status chip patches the status and reads the ticket again", async () => {
  const { page } = await openTickets("/admin?tab=support_tickets&ticket=t2");
  await page.getByText("Ce ticket est fermé.").waitFor();
  expect(await page.getByRole("textbox", { name: "Votre message…" }).count()).toBe(0);
  await page.getByRole("group", { name: "Statut du ticket" }).getByRole("button", { name: "En cours" }).click();
  await page.getByRole("textbox", { name: "Votre message…" }).waitFor();
  const patches = pages.requests().filter((r) => r.method === "PATCH");
  expect(patches.map((r) => [r.path, (r as unknown as { body_json: unknown }).body_json])).toEqual([["/admin/support-tickets/t2/status", { status: "in_progress" }]]);
});

it("a refused reply and a refused status change show the backend's reason, else the action's sentence, never an object", async () => {
  const { page } = await openTickets("/admin?tab=support_tickets&ticket=t1");
  await thread(page).getByText("Nous regardons.").waitFor();
  const { standIn } = pages.world();
  await standIn.script({ method: "POST", path: "/admin/support-tickets/t1/messages", responses: [{ status: 409, body: { detail: "Ticket verrouillé par un autre agent" } }] });
  await page.getByRole("textbox", { name: "Votre message…" }).fill("Bonjour");
  await page.getByRole("button", { name: "Envoyer" }).click();
  const popup = page.getByRole("status").filter({ hasText: "Impossible d'envoyer le message" });
  await popup.getByText("Ticket verrouillé par un autre agent").waitFor();

  await standIn.script({ method: "PATCH", path: "/admin/support-tickets/t1/status", responses: [{ status: 422, body: { detail: [{ loc: ["body", "status"], msg: "invalid" }] } }] });
  await page.getByRole("group", { name: "Statut du ticket" }).getByRole("button", { name: "En cours" }).click();
  const refused = page.getByRole("status").filter({ hasText: "Impossible de changer le statut" });
  await expect.poll(() => refused.locator("p").textContent()).toBe("Impossible de changer le statut");
  expect(await page.getByText("[object Object]").count()).toBe(0);
});
