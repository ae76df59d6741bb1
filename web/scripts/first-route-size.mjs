// The size of what the first route fetches, each file compressed as the
// program embeds it (Brotli, quality 11, window 22), for both first routes:
// "/" without a session (which lands on the sign-in page) and "/" signed in
// (the recording page). Each counts the page, its entry module, the chunks
// the route loads (its layout and page, and the parts the layout loads for
// a signed-in user) with everything they import, and the style sheets the
// page's loader fetches with each chunk; the signed-in route also reads the
// page's settings file. The font faces the routes draw with count too (the
// others are listed apart); pictures not at all. The same lists are what
// Chromium fetches loading the built page.
//
//   node scripts/first-route-size.mjs DIST [--limit-kb 300]

import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const dist = process.argv[2] ?? "dist";
const limitAt = process.argv.indexOf("--limit-kb");
const limitKb = limitAt > 0 ? Number(process.argv[limitAt + 1]) : 300;

// The chunks each route loads, by the name of the module they are built from.
// Both draw their text in one face of the bundled fonts.
const ROUTE_FONTS = ["figtree-latin-wght-normal"];
const ROUTES = [
  { name: "sign-in route (\"/\" without a session)", chunks: ["RootLayout", "AuthPage"], files: [] },
  { name: "signed-in first route (\"/\")", chunks: ["RootLayout", "RecordingPage", "RecordingSync", "RecordingUiOverlays"], files: ["/settings.json"] },
];

const brotliSize = (bytes) =>
  brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 22 },
  }).length;

const assets = readdirSync(join(dist, "assets"));
const read = (path) => readFileSync(join(dist, path), "utf8");

// A module's chunk: its name, a dash and the build's eight-character hash.
function chunkOf(module) {
  const found = assets.find((name) => name.endsWith(".js") && name.startsWith(`${module}-`) && /^[\w-]{8}\.js$/.test(name.slice(module.length + 1)));
  if (!found) throw new Error(`no chunk for ${module} in ${dist}/assets`);
  return `/assets/${found}`;
}

// What the loader fetches with each chunk loaded on demand: the list every
// importing chunk keeps (`__vite__mapDeps`) and the indexes at the import.
const loadedWith = new Map();
for (const name of assets.filter((n) => n.endsWith(".js"))) {
  const code = read(`/assets/${name}`);
  const list = code.match(/m\.f\|\|\(m\.f=\[([^\]]*)\]\)/);
  if (!list) continue;
  const files = [...list[1].matchAll(/"([^"]+)"/g)].map(([, file]) => `/${file}`);
  for (const [, target, indexes] of code.matchAll(/import\("\.\/([^"]+\.js)"\),__vite__mapDeps\(\[([\d,]*)\]\)/g)) {
    const wanted = indexes ? indexes.split(",").map((index) => files[Number(index)]).filter(Boolean) : [];
    loadedWith.set(`/assets/${target}`, [...(loadedWith.get(`/assets/${target}`) ?? []), ...wanted]);
  }
}

function routeFiles(route) {
  const wanted = new Set(["/index.html", ...route.files]);
  for (const [, path] of read("/index.html").matchAll(/(?:src|href)="(\/assets\/[^"]+)"/g)) wanted.add(path);
  for (const chunk of route.chunks) wanted.add(chunkOf(chunk));
  // Static imports (`from "./x.js"`, `import "./x.js"`) and what is fetched
  // with each chunk, until nothing new comes.
  const pending = [...wanted];
  while (pending.length > 0) {
    const path = pending.pop();
    if (!path.endsWith(".js")) continue;
    const more = [...read(path).matchAll(/(?:from|import)\s*"\.\/([^"]+\.js)"/g)].map(([, name]) => `/assets/${name}`);
    for (const next of [...more, ...(loadedWith.get(path) ?? [])]) {
      if (wanted.has(next)) continue;
      wanted.add(next);
      pending.push(next);
    }
  }
  for (const face of ROUTE_FONTS) for (const name of assets.filter((n) => n.startsWith(`${face}-`) && n.endsWith(".woff2"))) wanted.add(`/assets/${name}`);
  return [...wanted].filter((path) => existsSync(join(dist, path))).sort();
}

let fonts = 0;
for (const name of assets.filter((n) => n.endsWith(".woff2") && !ROUTE_FONTS.some((face) => n.startsWith(`${face}-`)))) fonts += readFileSync(join(dist, "assets", name)).length;

let over = false;
for (const route of ROUTES) {
  const files = routeFiles(route);
  let total = 0;
  console.log(`${route.name}:`);
  for (const path of files) {
    const size = brotliSize(readFileSync(join(dist, path)));
    total += size;
    console.log(`  ${(size / 1024).toFixed(1).padStart(7)} KB  ${path}`);
  }
  console.log(`web: ${route.name}: ${files.length} files, ${(total / 1024).toFixed(1)} KB after Brotli (limit ${limitKb} KB)`);
  if (total > limitKb * 1024) {
    console.error(`web: the ${route.name} is over ${limitKb} KB`);
    over = true;
  }
}
console.log(`web: the other fonts ${(fonts / 1024).toFixed(1)} KB`);
if (over) process.exit(1);
