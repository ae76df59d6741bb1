// The meetings page and the meeting detail at scale, in Debian's Chromium
// against the stand-in backend (the page tests' world: the program's own
// asset table and policy). Prints its figures; a miss against its bounds
// fails the run.
//   1. 10,000 meetings: the first cards painted after the list's reply;
//      typing in the search, "Charger plus" and the processing poll's merge
//      of the whole list, each with its longest frame (animation-frame gaps
//      and long tasks); then 300 wheel steps down the list: the 95th
//      percentile and the longest frame, and the page's elements before and
//      after (the list draws only the rows in view).
//   2. A 3,000-entry transcript: the row elements drawn, the longest frame
//      while it scrolls, and the time from a keystroke in an entry to the
//      paint that shows it.
//
// Run in web/: `taskset -c 0,1 npm run bench:meetings` (the caller pins the cores), after
// building program_asset_http_server and web_dist.

import type { Page } from "playwright-core";
import { expect, it } from "vitest";

import { MockDesktop } from "../test/mock-bridge/desktop";
import { newContext, PAGE_TOKEN, signInStandIn, watch, type Opened } from "../test/pages/harness";
import { pageSuite } from "../test/pages/suite";
import { displayFrames, fixed, recordFrames, reportFrames, timeKeys } from "./frames";

const pages = pageSuite();
const standIn = () => pages.world().standIn;

const MEETINGS = 10_000;
const ENTRIES = 3_000;
const FRAME_MS = 100;
const WHEEL_STEPS = 300;
// The 95th percentile frame: one display frame (16.7 ms at 60 Hz).
const WHEEL_P95_FRAMES = 1;

const DAY_MS = 86_400_000;
function meetings(count: number, processing: number) {
  const now = Date.now();
  return Array.from({ length: count }, (_, index) => ({
    id: `m-${index}`,
    title: `Réunion ${index} ${["budget", "équipe", "client", "projet"][index % 4]}`,
    user_id: "1",
    created_at: new Date(now - index * (DAY_MS / 7)).toISOString(),
    duration_seconds: 600 + (index % 50) * 60,
    transcript_status: index < processing ? "processing" : "completed",
    summary_status: index % 3 === 0 ? "completed" : "pending",
    summary_text: index % 3 === 0 ? `Décisions de la réunion ${index}.` : "",
  }));
}

// The stand-in reads a JSON body up to 1 MiB: a long list goes in parts.
async function setMeetings(list: object[]): Promise<void> {
  const PART = 1_000;
  await standIn().post("/__page/meetings", { meetings: list.slice(0, PART) });
  for (let at = PART; at < list.length; at += PART) await standIn().post("/__page/meetings/more", { meetings: list.slice(at, at + PART) });
}

const settle = (page: Page, ms: number) => page.waitForTimeout(ms);

async function openSignedIn(path: string, before?: () => void): Promise<Opened> {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: PAGE_TOKEN });
  desktop.answer("list_jobs", () => []);
  const { context } = await newContext(pages.world(), { desktop });
  await context.addInitScript(() => {
    // The first card's paint, on the page's clock.
    const seen = () => {
      if (document.querySelector("article")) {
        (window as unknown as { __firstCardAt: number }).__firstCardAt = performance.now();
        return;
      }
      requestAnimationFrame(seen);
    };
    requestAnimationFrame(seen);
  });
  before?.();
  const page = await context.newPage();
  const opened = pages.adopt(await watch(page, context, desktop));
  await page.goto(pages.world().assetsUrl + path);
  return opened;
}

it('10,000 meetings: first cards, search typing, "Charger plus" and a poll merge', async () => {
  await standIn().reset();
  await signInStandIn(pages.world());
  await standIn().post("/__profile/state", {
    accounts: { [PAGE_TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
  const listed = meetings(MEETINGS, 3);
  await setMeetings(listed);

  const { page } = await openSignedIn("/meetings");
  const drawn = await page
    .waitForFunction(() => (window as unknown as { __firstCardAt?: number }).__firstCardAt !== undefined, null, { timeout: 60_000 })
    .then(() => true)
    .catch(() => false);
  if (!drawn) console.log(`bench: ${MEETINGS} meetings: no card drawn within 60 s of the page's start (OVER 1500 ms)`);
  expect(drawn).toBe(true);
  const firstCards = await page.evaluate(() => {
    const reply = performance
      .getEntriesByType("resource")
      .filter((entry) => new URL(entry.name).pathname === "/simple/meetings/")
      .map((entry) => (entry as PerformanceResourceTiming).responseEnd)
      .sort((a, b) => a - b)[0];
    return { reply: reply ?? Number.NaN, card: (window as unknown as { __firstCardAt: number }).__firstCardAt };
  });
  const afterReply = firstCards.card - firstCards.reply;
  console.log(`bench: ${MEETINGS} meetings: first cards ${fixed(afterReply)} after the list's reply (${afterReply <= 1500 ? "within" : "OVER"} 1500 ms)`);
  expect(await page.locator("article").first().getAttribute("aria-setsize")).toBe("30");
  await settle(page, 1500);

  // Typing in the search, then its results.
  const search = page.getByRole("searchbox");
  await search.click();
  let frames = await recordFrames(page);
  await search.pressSequentially("réunion 42", { delay: 80 });
  await page.waitForFunction(() => [...document.querySelectorAll("article")].every((card) => /42/.test(card.textContent ?? "")), null, { timeout: 30_000 });
  await settle(page, 500);
  const typing = reportFrames(`search typing over ${MEETINGS} meetings`, await frames.stop(), FRAME_MS);
  await search.fill("");
  await expect.poll(() => page.locator("article").first().getAttribute("aria-setsize"), { timeout: 30_000 }).toBe("30");
  await settle(page, 500);

  // "Charger plus".
  const loaded = async () => Number(await page.locator("article").first().getAttribute("aria-setsize"));
  const shown = await loaded();
  frames = await recordFrames(page);
  await page.getByRole("button", { name: "Charger plus" }).click();
  await expect.poll(loaded).toBeGreaterThanOrEqual(shown + 15);
  await settle(page, 500);
  const more = reportFrames(`"Charger plus" over ${MEETINGS} meetings`, await frames.stop(), FRAME_MS);

  // The processing poll reads the whole list again and merges it: a title
  // changed meanwhile shows (at the top of the list, scrolled back to).
  await page.locator(".exchanges-list").evaluate((list) => list.scrollTo({ top: 0 }));
  const changed = listed.map((meeting, index) => (index === 5 ? { ...meeting, title: "Réunion renommée" } : meeting));
  await setMeetings(changed);
  const listReads = () => page.evaluate(() => performance.getEntriesByType("resource").filter((entry) => new URL(entry.name).pathname === "/simple/meetings/").length);
  const readsBefore = await listReads();
  frames = await recordFrames(page);
  await page.getByText("Réunion renommée").waitFor({ timeout: 30_000 });
  await expect.poll(listReads, { timeout: 30_000 }).toBeGreaterThan(readsBefore);
  await settle(page, 1000);
  const merge = reportFrames(`a poll merge of ${MEETINGS} meetings`, await frames.stop(), FRAME_MS);

  // Wheel steps down the list, as a user reading through it: each step
  // waits for the frame after it.
  const elements = () => page.evaluate(() => document.getElementsByTagName("*").length);
  const list = await page.locator(".exchanges-list").boundingBox();
  if (!list) throw new Error("no list");
  await page.mouse.move(list.x + list.width / 2, list.y + list.height / 2);
  const elementsBefore = await elements();
  frames = await recordFrames(page);
  for (let step = 0; step < WHEEL_STEPS; step += 1) {
    await page.mouse.wheel(0, 120);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
  }
  await settle(page, 500);
  const wheel = await frames.stop();
  const elementsAfter = await elements();
  const cardsLoaded = await loaded();
  const p95Frames = displayFrames(wheel.p95, wheel.median);
  console.log(
    `bench: ${WHEEL_STEPS} wheel steps over ${MEETINGS} meetings: frames p95 ${wheel.p95.toFixed(1)} ms (${String(p95Frames)} display frame of ${wheel.median.toFixed(1)} ms), longest gap ${fixed(wheel.gap)}, longest task ${fixed(wheel.task)} over ${String(wheel.frames)} frames` +
      ` (${p95Frames <= WHEEL_P95_FRAMES ? "within" : "OVER"} p95 one frame); ${String(cardsLoaded)} cards loaded, page elements ${String(elementsBefore)} before, ${String(elementsAfter)} after` +
      ` (${elementsAfter <= elementsBefore * 1.5 ? "flat" : "GROWING"})`,
  );

  expect(afterReply).toBeLessThanOrEqual(1500);
  expect(p95Frames).toBeLessThanOrEqual(WHEEL_P95_FRAMES);
  expect(elementsAfter).toBeLessThanOrEqual(elementsBefore * 1.5);
  expect(typing).toBeLessThanOrEqual(FRAME_MS);
  expect(more).toBeLessThanOrEqual(FRAME_MS);
  expect(merge).toBeLessThanOrEqual(FRAME_MS);
}, 240_000);

it("a 3,000-entry transcript: rows drawn, scroll frames, a keystroke painted", async () => {
  await standIn().reset();
  await signInStandIn(pages.world());
  await standIn().post("/__profile/state", {
    accounts: { [PAGE_TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
  const speakers = ["Léa", "Hugo", "Inès", "Marc"];
  const transcript = Array.from(
    { length: ENTRIES },
    (_, index) => `${speakers[index % 4] ?? "Léa"}: Réplique ${index}, où l'on parle du budget, du calendrier et des prochaines étapes du projet.`,
  ).join("\n\n");
  await standIn().post("/__page/meetings", {
    meetings: [{ id: "m-1", title: "Longue réunion", user_id: "1", created_at: "2026-03-12T09:00:00Z", transcript_status: "completed", transcript_text: transcript, summary_status: "pending" }],
  });

  const { page } = await openSignedIn("/meetings/m-1");
  const dialog = page.getByRole("dialog", { name: "Longue réunion" });
  await dialog.getByText("Réplique 0,", { exact: false }).waitFor({ timeout: 60_000 });
  await settle(page, 1000);
  const rows = await page.locator("[data-entry]").count();
  console.log(`bench: a ${ENTRIES}-entry transcript draws ${rows} row elements (${rows < 200 ? "within" : "OVER"} 200)`);

  // Scrolled down by the wheel, a step a frame's worth of reading.
  const scroller = page.locator(".transcript-scroller");
  const box = await scroller.boundingBox();
  if (!box) throw new Error("no transcript scroller");
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const frames = await recordFrames(page);
  for (let step = 0; step < 60; step += 1) {
    await page.mouse.wheel(0, 400);
    await page.waitForTimeout(30);
  }
  await settle(page, 500);
  const scroll = reportFrames(`scrolling a ${ENTRIES}-entry transcript`, await frames.stop(), FRAME_MS);
  const scrolledRows = await page.locator("[data-entry]").count();
  expect(await scroller.evaluate((element) => element.scrollTop)).toBeGreaterThan(10_000);

  // A keystroke in an entry: from the key's event to the paint after it.
  const first = page.locator("[data-entry]").filter({ hasText: "Réplique" }).first();
  await first.locator(".transcript-text-row").getByText("Réplique", { exact: false }).click();
  const field = page.locator("textarea.transcript-text-input");
  await field.waitFor();
  const typed = await timeKeys(field);
  for (const key of "un mot de plus tapé ici".split("")) {
    await page.keyboard.type(key);
    await page.waitForTimeout(60);
  }
  await settle(page, 300);
  const keys = await typed.stop();
  const p95 = keys[Math.min(keys.length - 1, Math.ceil(keys.length * 0.95) - 1)] ?? Number.NaN;
  const worst = keys.at(-1) ?? Number.NaN;
  console.log(
    `bench: a keystroke in a ${ENTRIES}-entry transcript painted: p50 ${fixed(keys[Math.floor(keys.length / 2)] ?? Number.NaN)}, ` +
      `p95 ${fixed(p95)}, most ${fixed(worst)} over ${keys.length} keys (${p95 <= 50 && worst <= 100 ? "within" : "OVER"} p95 50 ms, 100 ms)`,
  );
  await page.keyboard.press("Escape");

  expect(rows).toBeLessThan(200);
  expect(scrolledRows).toBeLessThan(200);
  expect(scroll).toBeLessThanOrEqual(FRAME_MS);
  expect(keys.length).toBeGreaterThanOrEqual(20);
  expect(p95).toBeLessThanOrEqual(50);
  expect(worst).toBeLessThanOrEqual(100);
}, 240_000);
