// The first route's start in Debian's Chromium: the time from the
// navigation to the boot's "react_first_paint" mark, over a few cold loads
// of the built page, and the first route's size after Brotli (what
// scripts/first-route-size.mjs counts).
//
// Run in web/: `taskset -c 0,1 npm run bench:first-paint` (the caller pins the cores), or
// `node bench/firstPaint.bench.mjs DIST` for a page already built (the
// program's build keeps it in build/default/web_dist). Without DIST the page
// is built into a scratch folder first. The page is served by Playwright's
// routing under a made-up origin, with a bridge that keeps the start-up
// marks and answers "no session": nothing leaves the machine.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";
import { build } from "vite";

const ORIGIN = "http://first-paint.vantrel.test";
const RUNS = 7;
const web = fileURLToPath(new URL("..", import.meta.url));

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
  ".lottie": "application/zip",
};

// The program's bridge as far as the boot needs it: the marks are kept with
// the page's clock (milliseconds since the navigation began).
function bridgeScript() {
  const marks = [];
  Object.defineProperty(window, "__firstPaintMarks", { value: marks });
  const answers = { startup_mark: ({ label }) => (marks.push({ label, at: performance.now() }), null), secure_get: () => null, log_write: () => null };
  const invoke = (cmd, args) => {
    const answer = answers[cmd];
    return answer ? Promise.resolve(answer(args ?? {})) : Promise.reject(`command ${cmd} not found`);
  };
  const api = {
    core: { invoke },
    event: { listen: () => Promise.resolve(() => undefined), emit: () => Promise.resolve(null) },
    http: { fetch: () => Promise.reject(new TypeError("no network in the benchmark")) },
  };
  Object.defineProperty(window, "__VANTREL__", { value: api });
}

async function builtPage() {
  const given = process.argv[2];
  if (given) return { dist: given, scratch: null };
  const scratch = mkdtempSync(join(tmpdir(), "vantrel-first-paint-"));
  await build({ root: web, logLevel: "silent", build: { outDir: scratch, emptyOutDir: true } });
  return { dist: scratch, scratch };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

const { dist, scratch } = await builtPage();
console.log(`machine: ${availableParallelism()} cores usable, load ${loadavg().map((load) => load.toFixed(1)).join(" ")}`);
// Over its limit the size script fails; its figure is printed all the same.
const sizes = spawnSync(process.execPath, [join(web, "scripts/first-route-size.mjs"), dist], { encoding: "utf8" })
  .stdout.split("\n")
  .filter((line) => line.startsWith("web: sign-in route") || line.startsWith("web: signed-in"));

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
try {
  const times = [];
  // What the first cold load fetched, pictures aside: the size script's
  // sign-in list.
  const fetched = new Set();
  for (let run = 0; run < RUNS; run += 1) {
    // A fresh context each time: a cold load, nothing cached.
    const context = await browser.newContext();
    await context.route(`${ORIGIN}/**`, (route) => {
      const path = normalize(decodeURIComponent(new URL(route.request().url()).pathname)).replace(/^(\.\.[/\\])+/, "");
      const file = join(dist, path);
      const served = path !== "/" && existsSync(file) ? file : join(dist, "index.html");
      if (run === 0 && !path.startsWith("/img/")) fetched.add(served);
      return route.fulfill({ contentType: TYPES[extname(served)] ?? "application/octet-stream", body: readFileSync(served) });
    });
    await context.addInitScript(bridgeScript);
    const page = await context.newPage();
    page.on("pageerror", (error) => {
      console.error("page error:", error);
      process.exitCode = 1;
    });
    await page.goto(`${ORIGIN}/`);
    const paint = await page.waitForFunction(
      () => window.__firstPaintMarks.find((mark) => mark.label === "react_first_paint")?.at,
      null,
      { timeout: 30_000 },
    );
    times.push(await paint.jsonValue());
    await context.close();
  }
  console.log(`navigation to react_first_paint: ${times.map((t) => t.toFixed(0)).join(", ")} ms`);
  console.log(`  median ${ms(median(times))}, least ${ms(Math.min(...times))}, most ${ms(Math.max(...times))} over ${RUNS} cold loads`);
  console.log(sizes.length > 0 ? sizes.join("\n") : "web: the first route's size is unknown");
  console.log(`the sign-in route fetched ${fetched.size} files besides pictures by its first paint (a cold load)`);
} finally {
  await browser.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
}
