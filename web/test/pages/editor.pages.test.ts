// The summary editor and the ink canvas in Chromium, under the program's
// served policy: the editor's code stays out of the first route, hostile
// HTML in the Markdown is gone before the editor shows it, typing sends
// Markdown, and ink fades 3 s after its last point. Both run on the page
// /__checks/rich-text of the tests' build, which nothing in the navigation
// links to.

import { expect, it } from "vitest";

import { newContext, signedInDesktop, signInStandIn, watch, type Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();

const CHECK = "/__checks/rich-text";
// The editor's own chunk (not the small wrapper that loads it).
const editorChunks = (scripts: string[]) => scripts.filter((path) => /\/RichTextEditor-[^/]*\.js$/.test(path));
const markdown = (o: Opened) => o.page.locator(".rich-text-check-markdown");

it("fetches the editor's code only where an editor is shown, then edits Markdown under the policy", async () => {
  await signInStandIn(pages.world());
  const { context, desktop } = await newContext(pages.world(), { desktop: signedInDesktop() });
  const page = await context.newPage();
  const opened = pages.adopt(await watch(page, context, desktop));
  const scripts: string[] = [];
  page.on("response", (answer) => {
    if (answer.request().resourceType() === "script") scripts.push(new URL(answer.url()).pathname);
  });
  await page.goto(pages.world().assetsUrl + "/");
  await page.getByRole("heading", { level: 1, name: "Enregistrement" }).waitFor();
  expect(editorChunks(scripts)).toEqual([]);

  await page.goto(pages.world().assetsUrl + CHECK);
  await page.locator(".tiptap").waitFor();
  pages.audit();
  expect(editorChunks(scripts)).toHaveLength(1);

  // The quoted picture is text, the script link has no address, the fixed
  // position is gone and the colour stays.
  const editor = page.locator(".tiptap");
  expect(await editor.locator("img").count()).toBe(0);
  expect(await editor.textContent()).toContain(`Cité : <img src="/x.png" onerror="document.title='pris'"> voir rouge`);
  expect(await editor.locator("a").count()).toBe(0);
  expect(await editor.locator("span").first().getAttribute("style")).toBe("color: rgb(185, 28, 28);");
  expect(await page.title()).not.toBe("pris");
  expect(await markdown(opened).getAttribute("data-changes")).toBe("0");

  await editor.locator("h1").click();
  await page.keyboard.press("End");
  await page.keyboard.type(" du jour");
  await expect.poll(() => markdown(opened).textContent()).toContain("# Compte rendu du jour\n\n| Sujet | Décision |\n| --- | --- |\n| Budget | Validé |\n");
  await page.getByRole("button", { name: "Gras (Ctrl+B)" }).click();
  await page.keyboard.type("!");
  expect(await page.getByRole("button", { name: "Gras (Ctrl+B)" }).getAttribute("aria-pressed")).toBe("true");
  await expect.poll(() => markdown(opened).textContent()).toContain("# Compte rendu du jour**!**\n");
  expect(await page.getByRole("combobox", { name: "Style de texte" }).inputValue()).toBe("1");
});

const inkedPixels = (o: Opened) =>
  o.page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>(".drawing-canvas");
    const pixels = canvas?.getContext("2d")?.getImageData(0, 0, canvas.width, canvas.height).data ?? [];
    let inked = 0;
    for (let i = 3; i < pixels.length; i += 4) if (pixels[i]) inked += 1;
    return inked;
  });

it("draws ink that is gone 3 s after its last point, and nothing for a click", async () => {
  const opened = await pages.open(CHECK, { clock: true });
  const { page } = opened;
  const canvas = page.locator(".drawing-canvas");
  await canvas.waitFor();
  const box = await canvas.boundingBox();
  if (!box) throw new Error("no canvas box");
  expect([Math.round(box.width), Math.round(box.height)]).toEqual([400, 200]);

  await page.mouse.click(box.x + 20, box.y + 20);
  await page.clock.runFor(100);
  expect(await inkedPixels(opened)).toBe(0);

  await page.mouse.move(box.x + 50, box.y + 50);
  await page.mouse.down();
  await page.mouse.move(box.x + 250, box.y + 120, { steps: 12 });
  await page.mouse.up();
  await page.clock.runFor(100);
  expect(await inkedPixels(opened)).toBeGreaterThan(200);
  await page.clock.runFor(2000);
  expect(await inkedPixels(opened)).toBeGreaterThan(0);
  await page.clock.runFor(1000);
  expect(await inkedPixels(opened)).toBe(0);
});
