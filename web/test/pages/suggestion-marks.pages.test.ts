// The marks of proposed actions on the meeting cards of "Mes échanges",
// against the stand-in's suggestion routes
// (tests/support/page_routes_suggestions.py): which meetings ask, how often
// a meeting with none asks again, what a card shows, and a no given in the
// meeting's detail taking the mark away.

import { beforeEach, expect, it } from "vitest";

import { PAGE_TOKEN, signedInDesktop, signInStandIn, type Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const standIn = () => pages.world().standIn;

const meeting = (id: string, fields: object = {}) => ({
  id,
  title: `Réunion ${id}`,
  user_id: "1",
  created_at: new Date(Date.now() - 3_600_000).toISOString(),
  transcript_status: "completed",
  transcript_text: "Léa: Bonjour.",
  summary_status: "completed",
  summary_text: "Le budget est validé.",
  ...fields,
});

const suggestion = (id: string, meetingId: string, app: string, status = "pending") => ({
  id,
  meeting_id: meetingId,
  app_id: app,
  task_type: app,
  description: `Action ${id}`,
  payload: {},
  status,
});

beforeEach(async () => {
  await standIn().reset();
  await signInStandIn(pages.world());
  await standIn().post("/__profile/state", {
    accounts: { [PAGE_TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
  await standIn().post("/__library/state", { templates: [], default_template_id: null });
  // The applications' names and colours come from the fallback table.
  await standIn().post("/__connect/state", { apps: [] });
});

const reads = (meetingId: string) => pages.requests().filter((r) => r.method === "GET" && r.path === `/api/meetings/${meetingId}/suggestions`).length;
const card = (o: Opened, meetingId: string) => o.page.locator(`article.meeting-card[data-meeting-id="${meetingId}"]`);
const marks = (o: Opened, meetingId: string) => card(o, meetingId).getByRole("img", { name: "Actions proposées" });

// With `pausedClock` the page's time moves only as the test runs it, from
// the moment the cards are drawn: on a busy machine the seconds the checks
// take would otherwise run the cards' timers while their reads are on their
// way.
async function openList(pausedClock = false): Promise<Opened> {
  const o = await pages.open("/meetings", { desktop: signedInDesktop(), clock: true, audit: true });
  await card(o, "m-1").waitFor();
  if (pausedClock) await o.pauseClock();
  return o;
}

it("a summarised meeting's card shows two of its actions' applications and +n; one with none asks three times more, then stops; one without a summary never asks", async () => {
  await standIn().post("/__page/meetings", {
    meetings: [meeting("m-1"), meeting("m-2", { summary_status: null, summary_text: null }), meeting("m-3"), meeting("m-4")],
  });
  await standIn().post("/__suggestions/state", {
    suggestions: [
      suggestion("s-1", "m-1", "slack"),
      suggestion("s-2", "m-1", "notion"),
      suggestion("s-3", "m-1", "slack"),
      suggestion("s-4", "m-1", "jira"),
      suggestion("s-5", "m-1", "hubspot", "dismissed"),
    ],
  });
  // m-4's actions come on its third read.
  await standIn().script({
    method: "GET",
    path: "/api/meetings/m-4/suggestions",
    responses: [{ body: [] }, { body: [] }, { body: [suggestion("s-9", "m-4", "notion")] }],
    then: "repeat_last",
  });
  const o = await openList(true);
  await o.runClock(1_000);

  const shown = marks(o, "m-1");
  await shown.waitFor();
  expect(await shown.getAttribute("title")).toBe("Actions proposées");
  expect(await shown.locator(".card-suggestions__app").allTextContents()).toEqual(["SL", "NO"]);
  expect(await shown.locator(".card-suggestions__more").textContent()).toBe("+1");

  // A meeting with none reads four times (1 s after its card, then 3, 8 and
  // 18 s after that): the page's clock is stepped to each and past the 30 s,
  // each read answered before the next is due (a read still on its way
  // stands for the next).
  await expect.poll(() => reads("m-3")).toBe(1);
  await o.settle();
  for (const [step, seen] of [
    [3_000, 2],
    [5_000, 3],
    [10_000, 4],
  ] as const) {
    await o.runClock(step);
    await expect.poll(() => reads("m-3")).toBe(seen);
    await o.settle();
  }
  await o.runClock(12_000);
  await marks(o, "m-4").waitFor();
  expect(await marks(o, "m-4").locator(".card-suggestions__app").allTextContents()).toEqual(["NO"]);
  expect(reads("m-4")).toBe(3);
  await o.page.clock.runFor(120_000);
  expect([reads("m-1"), reads("m-2"), reads("m-3"), reads("m-4")]).toEqual([1, 0, 4, 3]);
  expect(await marks(o, "m-3").count()).toBe(0);
  expect(await card(o, "m-2").locator(".card-suggestions").count()).toBe(0);
}, 90_000);

it("a no given in the meeting's detail takes the card's mark away", async () => {
  await standIn().post("/__page/meetings", { meetings: [meeting("m-1")] });
  await standIn().post("/__suggestions/state", { suggestions: [suggestion("s-1", "m-1", "notion")] });
  const o = await openList();
  await marks(o, "m-1").waitFor();

  await card(o, "m-1").click();
  const detail = o.page.getByRole("dialog", { name: "Réunion m-1" });
  const widget = detail.page().getByRole("region", { name: "Actions proposées" });
  await widget.getByRole("button", { name: "Non" }).click();
  await widget.waitFor({ state: "detached" });
  await detail.getByRole("button", { name: "Fermer" }).first().click();
  await detail.waitFor({ state: "detached" });
  expect(await marks(o, "m-1").count()).toBe(0);
  expect(pages.requests().filter((r) => r.method === "POST" && r.path === "/api/suggestions/s-1/dismiss").length).toBe(1);
});
