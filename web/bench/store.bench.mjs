// The client store's benchmark in Debian's Chromium: 10,000 meetings with
// 2 KB summaries. Prints three figures:
//   1. a cold page load over the persisted record: its rows painted, in ms
//      since the page's start (and the first contentful paint);
//   2. one change of the store until its record is written, in ms;
//   3. the most storage writes under way at once while a 3 s poll of the
//      meetings runs for 60 s of the page's clock (Playwright's page.clock).
//
// Run in web/: `taskset -c 2,3 npm run bench:store` (the caller pins the cores). The
// page is served by Playwright's routing under a made-up origin: nothing
// leaves the machine.
import { availableParallelism, loadavg } from "node:os";

import { chromium } from "playwright-core";
import { build } from "vite";

const ORIGIN = "http://store-bench.vantrel.test";
const MEETINGS = 10_000;

async function bundle() {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      write: false,
      minify: true,
      target: "es2022",
      lib: { entry: new URL("./storePage.ts", import.meta.url).pathname, formats: ["iife"], name: "storeBench", fileName: () => "bench.js" },
    },
  });
  const outputs = Array.isArray(result) ? result : [result];
  return outputs[0].output[0].code;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

const code = await bundle();
console.log(`machine: ${availableParallelism()} cores usable, load ${loadavg().map((load) => load.toFixed(1)).join(" ")}`);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
try {
  const context = await browser.newContext();
  await context.route(`${ORIGIN}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    if (path === "/bench.js") return route.fulfill({ contentType: "text/javascript", body: code });
    return route.fulfill({ contentType: "text/html", body: '<!doctype html><html lang="fr"><head><meta charset="utf-8"><script src="/bench.js"></script></head><body></body></html>' });
  });
  const page = await context.newPage();
  page.on("pageerror", (error) => {
    console.error("page error:", error);
    process.exitCode = 1;
  });

  await page.goto(`${ORIGIN}/`);
  await page.evaluate(() => window.storeBench.painted);
  const size = await page.evaluate((count) => window.storeBench.seed(count), MEETINGS);
  console.log(`store record: ${MEETINGS} meetings, ${(size / 1_048_576).toFixed(1)} M characters`);

  // 1. Rehydration to first paint, over five cold loads.
  const loads = [];
  for (let i = 0; i < 5; i += 1) {
    await page.reload();
    loads.push(await page.evaluate(() => window.storeBench.painted));
  }
  if (loads.some((load) => load.rows !== MEETINGS)) throw new Error(`rehydrated ${loads.map((load) => load.rows).join(", ")} meetings`);
  console.log(
    `rehydration to first paint: median ${ms(median(loads.map((load) => load.paintedAt)))}, most ${ms(Math.max(...loads.map((load) => load.paintedAt)))}` +
      ` (store ready at ${ms(median(loads.map((load) => load.hydratedAt)))}, first contentful paint ${ms(median(loads.map((load) => load.firstContentfulPaint ?? Number.NaN)))})`,
  );

  // 2. One change persisted, ten times.
  const changes = [];
  for (let i = 0; i < 10; i += 1) changes.push(await page.evaluate((index) => window.storeBench.oneChange(index), i));
  const totals = changes.map((change) => change.total);
  console.log(
    `one change persisted: median ${ms(median(totals))}, most ${ms(Math.max(...totals))}` +
      ` (the change's own call ${ms(median(changes.map((change) => change.change)))}, the IndexedDB write ${ms(median(changes.map((change) => change.storage)))};` +
      ` a whole JSON.stringify of the record would take ${ms(median(changes.map((change) => change.serialisation)))})`,
  );

  // 3. A 3 s poll for 60 s of the page's clock.
  await page.clock.install();
  await page.reload();
  await page.evaluate(() => window.storeBench.painted);
  await page.evaluate(() => {
    Object.assign(window.storeBench.writes, { most: 0, done: 0, requested: 0 });
    window.storeBench.startPolling(3_000);
  });
  await page.clock.runFor(60_000);
  await page.evaluate(() => window.storeBench.persisted());
  const writes = await page.evaluate(() => ({ ...window.storeBench.writes }));
  console.log(
    `poll every 3 s for 60 s: ${writes.requested} store changes, ${writes.done} writes, most writes under way at once: ${writes.most}` +
      " (the page's clock runs the 60 s at once: the polls' changes meet writes still under way)",
  );
  if (writes.most > 1) process.exitCode = 1;
} finally {
  await browser.close();
}
