// The organisation tree from the keyboard alone, in Chromium against the
// stand-in (tests/support/page_routes_org_admin.py): the list view reached
// with Tab, a row opened with Enter, the node menu worked with the arrows,
// and a chart card opening another organisation's administration.

import { beforeEach, expect, it } from "vitest";

import type { Opened } from "./harness";
import { arrangeOrgAdmin, openOrgArea, scopeOf } from "./orgAdminSession";
import { pageSuite } from "./suite";

const pages = pageSuite();

const ROOT = { id: "root", name: "Groupe Horizon", brand_color: "#7c3aed" };
const TEAMS = [ROOT, { id: "nord", name: "Filiale Nord", parent_organization_id: "root" }, { id: "lille", name: "Équipe Lille", parent_organization_id: "nord" }];

const focused = (o: Opened) =>
  o.page.evaluate(() => {
    const at = document.activeElement;
    const kind = at?.classList.contains("org-tree-list__row") ? "row" : at?.classList.contains("org-tree-card") ? "card" : (at?.tagName.toLowerCase() ?? "");
    return {
      kind,
      text: at?.getAttribute("aria-label") ?? at?.textContent ?? "",
      node: at?.closest("[data-node-id]")?.getAttribute("data-node-id") ?? null,
      outline: at ? getComputedStyle(at).outlineStyle : "",
    };
  });

// Presses `key` until the focus is on what `wanted` accepts (at most `steps` times).
async function tabTo(o: Opened, wanted: (at: { kind: string; text: string; node: string | null }) => boolean, key = "Tab", steps = 40): Promise<void> {
  for (let i = 0; i < steps && !wanted(await focused(o)); i++) await o.page.keyboard.press(key);
  expect(wanted(await focused(o))).toBe(true);
}

beforeEach(async () => {
  await arrangeOrgAdmin(pages, scopeOf(["root"]), TEAMS);
});

it("the list view without a pointer: Tab to a row, Enter selects it, the node menu opens and runs from the keys", async () => {
  const opened = await openOrgArea(pages, "/org/root/admin/tree", { audit: true });
  const { page } = opened;
  await page.locator('[data-node-id="lille"]').waitFor();
  await tabTo(opened, (at) => at.text === "Vue liste");
  await page.keyboard.press("Enter");
  await page.locator('.org-tree-list__row[data-node-id="lille"]').waitFor();

  await tabTo(opened, (at) => at.kind === "row" && at.node === "nord");
  expect((await focused(opened)).outline).toBe("solid");
  await page.keyboard.press("Enter");
  const panel = page.getByRole("complementary", { name: "Filiale Nord" });
  await panel.getByRole("heading", { name: "Filiale Nord" }).waitFor();
  expect(await page.locator('.org-tree-list__row[data-node-id="nord"]').getAttribute("aria-current")).toBe("true");

  // The row's own menu: Tab past its open button, Enter opens it on its first item.
  await tabTo(opened, (at) => at.text === "Menu de Filiale Nord");
  await page.keyboard.press("Enter");
  const menu = page.getByRole("menu", { name: "Menu de Filiale Nord" });
  await menu.waitFor();
  expect((await focused(opened)).text).toBe("Créer une sous-organisation");
  await page.keyboard.press("ArrowDown");
  expect((await focused(opened)).text).toBe("Modifier (nom, logo, couleur)");
  await page.keyboard.press("Escape");
  await expect.poll(() => menu.count()).toBe(0);
  expect((await focused(opened)).text).toBe("Menu de Filiale Nord");

  await page.keyboard.press("Enter");
  await menu.waitFor();
  await page.keyboard.press("End");
  expect((await focused(opened)).text).toBe("Supprimer");
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("Enter");
  const edit = page.getByRole("dialog", { name: "Modifier l'organisation" });
  await edit.waitFor();
  expect(await edit.getByRole("textbox", { name: "Nom" }).inputValue()).toBe("Filiale Nord");
  await page.keyboard.press("Escape");
  await expect.poll(() => edit.count()).toBe(0);
  expect(pages.requests().filter((r) => r.method !== "GET" && r.path.startsWith("/api/"))).toEqual([]);
});

it("the chart without a pointer: Enter on another organisation's card opens its administration", async () => {
  // The scope covers Lille too: a scope without it sends the user away.
  await arrangeOrgAdmin(pages, scopeOf(["root", "nord", "lille"]), TEAMS);
  const opened = await openOrgArea(pages, "/org/root/admin/tree");
  const { page } = opened;
  await page.locator('[data-node-id="lille"]').waitFor();
  await tabTo(opened, (at) => at.kind === "card" && at.node === "lille");
  await page.keyboard.press("Enter");
  // Lille's own frame, read for it, and the address that stays on it.
  await page.getByRole("navigation", { name: "Fil d'Ariane" }).locator('[aria-current="page"]', { hasText: "Équipe Lille" }).waitFor();
  expect(await page.evaluate(() => location.pathname)).toBe("/org/lille/admin");
  expect(pages.requests().some((r) => r.method === "GET" && r.path.startsWith("/api/org/lille/"))).toBe(true);
});

it("a card of an organisation the scope does not cover sends the user back to the start, reading nothing of it", async () => {
  const opened = await openOrgArea(pages, "/org/root/admin/tree");
  const { page } = opened;
  await page.locator('[data-node-id="lille"]').waitFor();
  await tabTo(opened, (at) => at.kind === "card" && at.node === "lille");
  await page.keyboard.press("Enter");
  await expect.poll(() => page.evaluate(() => location.pathname)).toBe("/");
  expect(pages.requests().filter((r) => r.path.startsWith("/api/org/lille/"))).toEqual([]);
});

it("Tab walks a list longer than what is drawn down to its last row, which is then in view", async () => {
  const teams = Array.from({ length: 80 }, (_, i) => ({ id: `e${i + 1}`, name: `Équipe ${String(i + 1).padStart(3, "0")}`, parent_organization_id: "root" }));
  await arrangeOrgAdmin(pages, scopeOf(["root"]), [ROOT, ...teams]);
  const opened = await openOrgArea(pages, "/org/root/admin/tree");
  const { page } = opened;
  await page.getByRole("button", { name: "Vue liste" }).click();
  await page.locator('.org-tree-list__row[data-node-id="root"]').waitFor();
  // Not every row is drawn at first.
  expect(await page.locator(".org-tree-list__row").count()).toBeLessThan(81);
  expect(await page.locator('[data-node-id="e80"]').count()).toBe(0);
  await tabTo(opened, (at) => at.kind === "row" && at.node === "root");
  await tabTo(opened, (at) => at.kind === "row" && at.node === "e80", "Tab", 300);
  const row = page.locator('.org-tree-list__row[data-node-id="e80"]');
  expect(await row.textContent()).toContain("Équipe 080");
  await expect
    .poll(() =>
      row.evaluate((element) => {
        const frame = element.closest(".org-tree-page__drawing")?.getBoundingClientRect();
        const box = element.getBoundingClientRect();
        return frame !== undefined && box.top >= frame.top && box.bottom <= frame.bottom;
      }),
    )
    .toBe(true);
  await page.keyboard.press("Enter");
  await page.getByRole("complementary", { name: "Équipe 080" }).waitFor();
});
