// The size of what the first route ("/") loads, each file compressed as the
// program embeds it (Brotli, quality 11, window 22): the page, its entry
// module with what it imports or preloads, its style sheet, the layout and
// the recording page. Fonts are counted apart.
//
//   node scripts/first-route-size.mjs DIST [--limit-kb 300]

import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const dist = process.argv[2] ?? "dist";
const limitAt = process.argv.indexOf("--limit-kb");
const limitKb = limitAt > 0 ? Number(process.argv[limitAt + 1]) : 300;

const brotliSize = (bytes) =>
  brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 22 },
  }).length;

const html = readFileSync(join(dist, "index.html"), "utf8");
const wanted = new Set(["/index.html"]);
for (const [, path] of html.matchAll(/(?:src|href)="(\/assets\/[^"]+)"/g)) wanted.add(path);

// The static imports of the entry module, and the chunks of the first route.
const assets = readdirSync(join(dist, "assets"));
const firstRouteChunks = /^(RootLayout|RecordingPage|PendingPage)-/;
for (const name of assets) if (firstRouteChunks.test(name)) wanted.add(`/assets/${name}`);
for (const path of [...wanted]) {
  if (!path.endsWith(".js")) continue;
  const code = readFileSync(join(dist, path), "utf8");
  for (const [, name] of code.matchAll(/from\s*"\.\/([^"]+\.js)"/g)) wanted.add(`/assets/${name}`);
}

let total = 0;
let fonts = 0;
for (const path of [...wanted].sort()) {
  const size = brotliSize(readFileSync(join(dist, path)));
  total += size;
  console.log(`  ${(size / 1024).toFixed(1).padStart(7)} KB  ${path}`);
}
for (const name of assets.filter((n) => n.endsWith(".woff2"))) fonts += readFileSync(join(dist, "assets", name)).length;
console.log(`web: first route ${(total / 1024).toFixed(1)} KB after Brotli (limit ${limitKb} KB); fonts ${(fonts / 1024).toFixed(1)} KB`);
if (total > limitKb * 1024) {
  console.error(`web: the first route is over ${limitKb} KB`);
  process.exit(1);
}
