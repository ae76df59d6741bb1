// The organisation tree at scale, in Debian's Chromium against the stand-in
// backend (the page tests' world: the program's own asset table and
// policy): a hierarchy of 2,000 nodes (a root, 10 subsidiaries, 100 units,
// 1,889 teams) drawn as the chart and as the list, scrolled, and filtered
// while an administrator types in its search in each view. Prints the longest frame
// of each (animation-frame gaps and long tasks) and the time from each key
// to the paint that shows it; a miss against 100 ms fails the run.
//
// Run in web/: `taskset -c 0,1 npm run bench:org-tree` (the caller pins the cores), after
// building program_asset_http_server and web_dist.

import type { Page } from "playwright-core";
import { expect, it } from "vitest";

import { arrangeOrgAdmin, openOrgArea, scopeOf } from "../test/pages/orgAdminSession";
import { pageSuite } from "../test/pages/suite";
import { recordFrames, reportFrames, reportKeys, timeKeys } from "./frames";

const pages = pageSuite();

const NODES = 2_000;
const FRAME_MS = 100;
const TYPED = "équipe 4-2-1";

interface Organisation {
  id: string;
  name: string;
  parent_organization_id?: string;
}

function hierarchy(): Organisation[] {
  const nodes: Organisation[] = [{ id: "root", name: "Groupe Banc" }];
  for (let i = 0; i < 10; i++) nodes.push({ id: `f${i}`, name: `Filiale ${i}`, parent_organization_id: "root" });
  for (let i = 0; i < 10; i++) for (let j = 0; j < 10; j++) nodes.push({ id: `p${i}-${j}`, name: `Pôle ${i}-${j}`, parent_organization_id: `f${i}` });
  const units = nodes.filter((node) => node.id.startsWith("p"));
  const teams = NODES - nodes.length;
  units.forEach((unit, index) => {
    const count = Math.floor(teams / units.length) + (index < teams % units.length ? 1 : 0);
    for (let k = 0; k < count; k++) nodes.push({ id: `e${unit.id.slice(1)}-${k}`, name: `Équipe ${unit.id.slice(1)}-${k}`, parent_organization_id: unit.id });
  });
  return nodes;
}

// What a search for `text` finds.
const matchesOf = (nodes: readonly Organisation[], text: string): number => nodes.filter((node) => node.name.toLocaleLowerCase("fr").includes(text)).length;

const settle = (page: Page, ms: number) => page.waitForTimeout(ms);
const HEADER = (found?: number) => (found === undefined ? `Hiérarchie — ${NODES} nœuds` : `Hiérarchie — ${NODES} nœuds · ${found} résultat${found > 1 ? "s" : ""}`);
const header = (page: Page) => page.locator(".org-tree-page__header p").textContent();
const drawnCount = (page: Page) => page.locator("[data-node-id]").count();

async function typeSearch(page: Page, view: string, found: number): Promise<{ frame: number; key: number }> {
  const search = page.getByRole("searchbox", { name: "Rechercher…" });
  await search.click();
  const keys = await timeKeys(search);
  const frames = await recordFrames(page);
  await search.pressSequentially(TYPED, { delay: 80 });
  await expect.poll(() => header(page), { timeout: 60_000 }).toBe(HEADER(found));
  await settle(page, 500);
  const frame = reportFrames(`typing "${TYPED}" in the search of the ${view} of ${NODES} nodes (${found} found)`, await frames.stop(), FRAME_MS);
  const key = reportKeys(`the search of the ${view}`, await keys.stop(), FRAME_MS);
  await page.getByRole("button", { name: "Effacer la recherche" }).click();
  await expect.poll(() => header(page), { timeout: 60_000 }).toBe(HEADER());
  await settle(page, 1_000);
  return { frame, key };
}

// Scrolls the drawing by (dx, dy) a step at a time, a frame between steps.
async function scrollDrawing(page: Page, what: string, dx: number, dy: number, steps: number): Promise<number> {
  const box = await page.locator(".org-tree-page__drawing").boundingBox();
  if (!box) throw new Error("no drawing");
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const frames = await recordFrames(page);
  for (let step = 0; step < steps; step++) {
    await page.mouse.wheel(dx, dy);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done(null))));
  }
  await settle(page, 500);
  const moved = await page.locator(".org-tree-page__drawing").evaluate((element) => `${String(element.scrollLeft)}, ${String(element.scrollTop)}`);
  const worst = reportFrames(`scrolling ${what} (to ${moved}; ${String(await drawnCount(page))} nodes drawn)`, await frames.stop(), FRAME_MS);
  await page.locator(".org-tree-page__drawing").evaluate((element) => element.scrollTo(0, 0));
  await settle(page, 500);
  return worst;
}

it("a tree of 2,000 nodes: the chart and the list drawn, scrolled, and filtered while typing", async () => {
  const nodes = hierarchy();
  expect(nodes).toHaveLength(NODES);
  await arrangeOrgAdmin(pages, scopeOf(["root"]), nodes);
  const { page } = await openOrgArea(pages, "/org/root/admin");
  page.setDefaultTimeout(60_000);
  await page.getByRole("heading", { name: "Dashboard" }).waitFor();
  await settle(page, 1_000);

  // The chart, from the navigation's entry to its root card.
  let frames = await recordFrames(page);
  const asked = Date.now();
  await page.getByRole("navigation", { name: "Administration de l'organisation" }).getByRole("link", { name: "Organisation" }).click();
  await page.locator('.org-tree-card[data-node-id="root"]').waitFor();
  await expect.poll(() => header(page)).toBe(HEADER());
  const chartDrawn = Date.now() - asked;
  await settle(page, 2_000);
  const chart = reportFrames(`the chart of ${NODES} nodes drawn (in ${String(chartDrawn)} ms, ${String(await drawnCount(page))} cards in view)`, await frames.stop(), FRAME_MS);
  const chartScroll = await scrollDrawing(page, "across the chart", 600, 0, 40);

  const found = matchesOf(nodes, TYPED);
  const chartSearch = await typeSearch(page, "chart", found);

  // The list, from its toggle to its first row.
  frames = await recordFrames(page);
  await page.getByRole("button", { name: "Vue liste" }).click();
  await page.locator('.org-tree-list__row[data-node-id="root"]').waitFor();
  await settle(page, 1_000);
  const list = reportFrames(`the list of ${NODES} nodes drawn (${String(await drawnCount(page))} rows in view)`, await frames.stop(), FRAME_MS);
  const listScroll = await scrollDrawing(page, "down the list", 0, 2_000, 40);

  const listSearch = await typeSearch(page, "list", found);

  expect(chart).toBeLessThanOrEqual(FRAME_MS);
  expect(chartScroll).toBeLessThanOrEqual(FRAME_MS);
  expect(chartSearch.frame).toBeLessThanOrEqual(FRAME_MS);
  expect(chartSearch.key).toBeLessThanOrEqual(FRAME_MS);
  expect(list).toBeLessThanOrEqual(FRAME_MS);
  expect(listScroll).toBeLessThanOrEqual(FRAME_MS);
  expect(listSearch.frame).toBeLessThanOrEqual(FRAME_MS);
  expect(listSearch.key).toBeLessThanOrEqual(FRAME_MS);
}, 240_000);
