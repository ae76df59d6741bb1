// The actions proposed for a meeting, over its detail, against the
// stand-in's suggestion routes (tests/support/page_routes_suggestions.py):
// the widget's reads while the backend analyses, with the page's clock in
// hand (3, 7, 12, 20 s, then every 15 s), and its answers: a card whose
// dismiss was refused kept with its refusal, the detail dialog closed alone
// on Escape, and the sidebar's count followed every 45 s.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { PAGE_TOKEN, signInStandIn, type Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const standIn = () => pages.world().standIn;

const MEETING = {
  id: "m-1",
  title: "Point budget",
  user_id: "1",
  created_at: "2026-03-12T09:00:00Z",
  transcript_status: "completed",
  transcript_text: "Léa: Bonjour.",
  summary_status: "completed",
  summary_text: "# Décisions\n\nLe budget est validé.",
};

const suggestion = (id: string, fields: object = {}) => ({
  id,
  meeting_id: "m-1",
  app_id: "slack",
  task_type: "slack",
  description: `Envoyer le compte rendu (${id})`,
  payload: { channel_id: "C42", message: "Le budget est validé." },
  status: "pending",
  ...fields,
});

beforeEach(async () => {
  await standIn().reset();
  await signInStandIn(pages.world());
  await standIn().post("/__library/state", { templates: [], default_template_id: null });
  await standIn().post("/__profile/state", {
    accounts: { [PAGE_TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
  await standIn().post("/__page/meetings", { meetings: [MEETING] });
  // The applications' names come from the fallback table.
  await standIn().post("/__connect/state", { apps: [] });
});

// With `pausedClock` the page's time moves only as the test runs it, from
// before the detail is opened: on a busy machine the seconds the checks
// take would otherwise count as the widget's own and bring its reads early.
// The list is drawn first, its clock paused, and the meeting opened from
// its card.
async function openDetail(pausedClock = false): Promise<Opened> {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: PAGE_TOKEN });
  const detail = (o: Opened) => o.page.getByRole("dialog", { name: "Point budget" });
  if (!pausedClock) {
    const opened = await pages.open("/meetings/m-1?tab=summary", { desktop });
    await detail(opened).waitFor();
    return opened;
  }
  const opened = await pages.open("/meetings", { desktop, clock: true });
  const card = opened.page.locator('article.meeting-card[data-meeting-id="m-1"]');
  await card.waitFor();
  await opened.pauseClock();
  await card.click();
  await detail(opened).waitFor();
  return opened;
}

const reads = () => pages.requests().filter((r) => r.method === "GET" && r.path === "/api/meetings/m-1/suggestions").length;
const widget = (o: Opened) => o.page.getByRole("region", { name: "Actions proposées" });

it("while the backend analyses, reads at 3, 7, 12 and 20 s and every 15 s; the pill goes at 20 s and a later read brings the card", async () => {
  await standIn().post("/__suggestions/state", { suggestions: [], ensure: { status: "already_done", run_status: "dispatched" } });
  const o = await openDetail(true);
  await o.page.locator('section[aria-label="Actions proposées"][data-ensured="true"]').waitFor();
  await widget(o).getByRole("button", { name: "Analyse…" }).waitFor();
  expect(await widget(o).getByRole("button", { name: "Analyse…" }).getAttribute("title")).toBe("Analyse en cours…");
  expect(reads()).toBe(1);
  expect(pages.requests().filter((r) => r.method === "POST" && r.path === "/api/meetings/m-1/suggestions/ensure").length).toBe(1);
  await o.page.waitForLoadState("networkidle");

  // Seconds after the backend was asked, and the reads seen by then (the steady one at 15 s).
  for (const [step, seen] of [
    [3_000, 2],
    [4_000, 3],
    [5_000, 4],
    [3_000, 5],
  ] as const) {
    await o.page.clock.runFor(step);
    await expect.poll(reads).toBe(seen);
    await widget(o).getByRole("button", { name: "Analyse…" }).waitFor();
  }
  await o.page.clock.runFor(5_000);
  await expect.poll(reads).toBe(6);
  await widget(o).waitFor({ state: "detached" });

  await standIn().post("/__suggestions/state", { suggestions: [suggestion("s-1")] });
  await o.page.clock.runFor(10_000);
  await expect.poll(reads).toBe(7);
  await widget(o).getByText("1 action détectée").waitFor();
  await widget(o).getByText("Envoyer le compte rendu (s-1)").waitFor();
  await o.page.clock.runFor(15_000);
  await expect.poll(reads).toBe(8);
});

it("a refused dismiss keeps the card with « Impossible de refuser l’action. »; the detail dialog closes alone on Escape", async () => {
  await standIn().post("/__suggestions/state", { suggestions: [suggestion("s-1"), suggestion("s-2"), suggestion("s-3", { app_id: "notion", task_type: "notion" })] });
  await standIn().script({ method: "POST", path: "/api/suggestions/s-1/dismiss", responses: [{ status: 409, body: { ok: false } }] });
  const o = await openDetail();
  pages.audit();
  const top = o.page.locator('.suggestion-card[data-suggestion="s-1"]');
  await widget(o).getByText("3 actions détectées").waitFor();
  expect(await o.page.locator(".suggestion-card").count()).toBe(2);
  expect(await top.locator(".suggestion-card__rank").textContent()).toBe("1 / 3");

  await top.getByRole("button", { name: "Non" }).click();
  await top.getByRole("alert").filter({ hasText: "Impossible de refuser l’action." }).waitFor();
  expect(await widget(o).getByText("3 actions détectées").count()).toBe(1);
  expect(await top.getByRole("button", { name: "Non" }).isEnabled()).toBe(true);

  // The detail over the meeting: Escape closes it and leaves the meeting open.
  await top.getByRole("button", { name: "Cliquer pour voir les détails" }).click();
  const detail = o.page.getByRole("dialog", { name: "Slack · Envoyer un message" });
  await detail.getByText("Salon Slack").waitFor();
  expect(await detail.locator("dd").allTextContents()).toEqual(["C42", "Le budget est validé."]);
  await o.page.keyboard.press("Escape");
  await detail.waitFor({ state: "detached" });
  expect(await o.page.getByRole("dialog", { name: "Point budget" }).count()).toBe(1);

  // Asked again, the dismiss lands: the card slides away and the next one is on top.
  await top.getByRole("button", { name: "Non" }).click();
  await top.waitFor({ state: "detached" });
  await widget(o).getByText("2 actions détectées").waitFor();
  expect(await o.page.locator('.suggestion-card[data-suggestion="s-2"] .suggestion-card__rank').textContent()).toBe("1 / 2");
  expect(pages.requests().filter((r) => r.method === "POST" && r.path === "/api/suggestions/s-1/dismiss").length).toBe(2);
});

it("the meetings entry counts the waiting suggestions, read again every 45 s", async () => {
  await standIn().post("/__suggestions/state", { suggestions: [suggestion("s-1"), suggestion("s-2")] });
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: PAGE_TOKEN });
  const o = await pages.open("/meetings", { desktop, clock: true });
  const mark = o.page.locator(".frame-nav__count").filter({ hasText: /^\d+$/ });
  await o.page.getByTitle("2 actions de Vantrel en attente").waitFor();
  const badgeReads = () => pages.requests().filter((r) => r.path === "/api/meetings/suggestions/badges").length;
  expect(badgeReads()).toBe(1);
  // The page's first reads are answered before its clock jumps past their time-outs.
  await o.page.waitForLoadState("networkidle");
  await standIn().post("/__suggestions/state", { suggestions: [suggestion("s-1"), suggestion("s-2"), suggestion("s-3")] });
  await o.page.clock.runFor(44_000);
  expect(badgeReads()).toBe(1);
  await o.page.clock.runFor(1_000);
  await o.page.getByTitle("3 actions de Vantrel en attente").waitFor();
  expect(await mark.first().textContent()).toBe("3");
  expect(badgeReads()).toBe(2);
});
