import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { expect, it } from "vitest";

import { distFaults } from "../../scripts/check-dist.mjs";

const page = (body = "") => `<!doctype html><html lang="fr"><head><script type="module" crossorigin src="/assets/index.js"></script></head><body><div id="root"></div>${body}</body></html>`;

function dist(files: Record<string, string>): string {
  const folder = mkdtempSync(join(tmpdir(), "dist-"));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(join(folder, path, ".."), { recursive: true });
    writeFileSync(join(folder, path), text);
  }
  return folder;
}

it.each([
  ["a clean build", { "index.html": page(), "assets/index.js": "", "assets/a.woff2": "", "img/icon.png": "" }, []],
  ["a .ttf font", { "index.html": page(), "assets/font.ttf": "" }, ["assets/font.ttf: type .ttf is not one the program serves"]],
  ["an inline script", { "index.html": page("<script>window.x = 1</script>") }, ["index.html: inline script"]],
  ["an empty inline module", { "index.html": page('<script type="module"></script>') }, ["index.html: inline script"]],
  ["a nonce placeholder", { "index.html": page('<style nonce="__VANTREL_STYLE_NONCE__"></style>') }, ["index.html: nonce placeholder"]],
  ["a source map", { "index.html": page(), "assets/index.js.map": "{}" }, ["assets/index.js.map: no source maps"]],
  ["a file under /.vantrel/", { "index.html": page(), ".vantrel/file-reply/x.json": "{}" }, [".vantrel/file-reply/x.json: nothing may live under /.vantrel/"]],
  ["no page", { "assets/index.js": "" }, ["index.html: missing"]],
])("%s", (_name, files, faults) => {
  expect(distFaults(dist(files))).toEqual(faults);
});
