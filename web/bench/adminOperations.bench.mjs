// Two measures of the back office's operators' side, in Debian's Chromium:
//   - the logs tab with 300 lines, re-read every 10 s while live, for 60 s
//     of the page's time (Playwright's clock): the longest animation frame
//     while each new read is drawn (from the page's long-animation-frame
//     entries, which the clock does not touch; none over 50 ms reads as
//     "under 50 ms"); the aim is at most 100 ms;
//   - the users' workbook (XLSX) of 25,000 users built by the statistics
//     tab's export: the time from the backend's reply to the save dialog's
//     request, which comes once the file is made; the aim is at most 5 s.
//
// Run in web/: `taskset -c 0,1 npm run bench:admin-operations` (the caller pins the cores),
// or `node bench/adminOperations.bench.mjs DIST` for a page already built
// (the program's build keeps it in build/default/web_dist). Without DIST the
// page is built into a scratch folder first. The page and the backend are
// served by Playwright's routing (made-up origin, the backend's host
// answered in Node): nothing leaves the machine.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";
import { build } from "vite";

const ORIGIN = "http://admin-operations.vantrel.test";
const BACKEND = "https://api.vantrel.app";
const LOG_LINES = 300;
const LOG_READS = 6;
const EXPORTED = 25_000;
const RUNS = 3;
const FRAME_AIM_MS = 100;
const WORKBOOK_AIM_MS = 5_000;
const web = fileURLToPath(new URL("..", import.meta.url));
const ADMIN = { id: 1, email: "admin@vantrel.test", full_name: "Admin Banc" };
const LEVELS = ["DEBUG", "INFO", "WARNING", "ERROR"];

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

// The log's 300 newest lines, newest first, after `read` reads of which
// each brought `fresh` new lines (the others are the earlier read's, moved
// down).
const newestLine = (read, fresh) => read * fresh + LOG_LINES - 1;
function logReply(read, fresh) {
  const newest = newestLine(read, fresh);
  const logs = Array.from({ length: LOG_LINES }, (_, index) => {
    const line = newest - index;
    return {
      timestamp: new Date(Date.UTC(2026, 11, 16, 10, 0, 0) + line * 33).toISOString(),
      level: LEVELS[line % 4],
      logger: "app.services.audio.upload",
      message: `ligne ${line} ${"détail ".repeat(line % 30)}`,
      file: "upload.py:42",
      request_id: `r-${line}`,
      user_id: line % 3 ? "-" : String(line),
      route: "/upload",
      exception: line % 4 === 3 ? "Traceback (most recent call last):\n  ..." : null,
    };
  });
  return { logs, stats: { total: LOG_LINES, counts: { DEBUG: 75, INFO: 75, WARNING: 75, ERROR: 75 }, alerts_total: 150 } };
}

const exported = Array.from({ length: EXPORTED }, (_, index) => ({
  id: index + 1,
  email: `user${index + 1}@example.com`,
  full_name: index % 500 === 0 ? "=1+1" : `Utilisateur ${index + 1}`,
  company: `Société ${index % 300}`,
  created_at: "2026-01-05T09:00:00",
  last_activity: "2026-12-01T10:00:00",
  meeting_count: index % 40,
  total_duration: index * 7,
  onboarding_completed: index % 2 === 0,
}));

function backendReply(url, state) {
  const path = url.pathname;
  if (path === "/auth/me" || path === "/profile/me") return { ...ADMIN, is_admin: true };
  if (path === "/admin/users") return { users: [], pagination: { page: 1, pages: 1, total: 0, limit: 50 } };
  if (path === "/admin/stats") return { users: { total: EXPORTED, online: 0 }, meetings: { total: 0, total_duration: 0 } };
  if (path === "/admin/recordings/active") return { active_recordings: [] };
  if (path === "/admin/logs") return logReply(state.logReads++, state.fresh);
  if (path === "/admin/statistics/advanced") return {};
  if (path === "/admin/statistics/timeseries") return { buckets: [], total: 0, window_days: 30 };
  if (path === "/admin/users/export-full") {
    state.exportRepliedAt = Date.now();
    return { users: exported };
  }
  return null;
}

// The program's bridge as far as the page needs it: the administrator's
// session held, the HTTP plug-in as the page's own fetch, the save dialog
// noting when it was asked (with the wall clock) and the write accepted.
function bridgeScript() {
  const pageFetch = window.fetch.bind(window);
  const wallClock = Date.now.bind(Date);
  const saved = [];
  const answers = {
    secure_get: ({ key }) => (key === "auth_token" ? "bench-token" : null),
    get_status: () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }),
    list_jobs: () => [],
    "plugin:dialog|save": () => {
      saved.push({ askedAt: wallClock() });
      return "/tmp/bench-export.xlsx";
    },
    "plugin:fs|write_file": ({ data }) => {
      const entry = saved.at(-1);
      if (entry) entry.size = typeof data === "string" ? data.length : (data?.length ?? 0);
      return null;
    },
  };
  const invoke = (cmd, args) => Promise.resolve(answers[cmd] ? answers[cmd](args ?? {}) : null);
  const api = {
    core: { invoke },
    event: { listen: () => Promise.resolve(() => undefined), emit: () => Promise.resolve(null) },
    http: { fetch: (input, init) => pageFetch(input, init) },
  };
  Object.defineProperty(window, "__VANTREL__", { value: api });
  Object.defineProperty(window, "__saved", { value: saved });
  // The long animation frames, as the browser times them.
  const long = [];
  new PerformanceObserver((list) => long.push(...list.getEntries().map((entry) => entry.duration))).observe({ type: "long-animation-frame", buffered: true });
  Object.defineProperty(window, "__longFrames", { value: long });
}

async function builtPage() {
  const given = process.argv[2];
  if (given) return { dist: given, scratch: null };
  const scratch = mkdtempSync(join(tmpdir(), "vantrel-admin-operations-"));
  await build({ root: web, logLevel: "silent", build: { outDir: scratch, emptyOutDir: true } });
  return { dist: scratch, scratch };
}

const cors = { "Access-Control-Allow-Origin": ORIGIN, "Access-Control-Allow-Headers": "Authorization, Content-Type", "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE" };

async function openBackOffice(browser, dist, path, clock, fresh = LOG_LINES) {
  const state = { logReads: 0, exportRepliedAt: 0, fresh };
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.route(`${ORIGIN}/**`, (route) => {
    const file = normalize(decodeURIComponent(new URL(route.request().url()).pathname)).replace(/^(\.\.[/\\])+/, "");
    if (file === "/settings.json") return route.fulfill({ json: { administratorEmails: ADMIN.email } });
    const found = join(dist, file);
    const served = file !== "/" && existsSync(found) ? found : join(dist, "index.html");
    return route.fulfill({ contentType: TYPES[extname(served)] ?? "application/octet-stream", body: readFileSync(served) });
  });
  await context.route(`${BACKEND}/**`, (route) => {
    const request = route.request();
    if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
    const reply = backendReply(new URL(request.url()), state);
    return route.fulfill({ status: reply === null ? 404 : 200, headers: cors, json: reply ?? { detail: "Not Found" } });
  });
  await context.route(/^https?:\/\/(?!api\.vantrel\.app|admin-operations\.vantrel\.test)/, (route) => route.fulfill({ status: 404, headers: cors, body: "" }));
  await context.addInitScript(bridgeScript);
  const page = await context.newPage();
  page.on("pageerror", (error) => {
    console.error("page error:", error);
    process.exitCode = 1;
  });
  if (clock) await page.clock.install();
  await page.goto(`${ORIGIN}${path}`);
  return { context, page, state };
}

// The longest frame of the log's six re-reads, each waited for until drawn.
async function logsRun(browser, dist, fresh) {
  const { context, page, state } = await openBackOffice(browser, dist, "/admin?tab=logs", true, fresh);
  await page.locator(".admin-log").nth(LOG_LINES - 1).waitFor({ timeout: 60_000 });
  await page.evaluate(() => (window.__longFrames.length = 0));
  for (let read = 1; read <= LOG_READS; read += 1) {
    await page.clock.runFor(10_000);
    await page.getByText(`ligne ${newestLine(read, fresh)} `).first().waitFor({ timeout: 30_000 });
    await page.waitForTimeout(100);
  }
  const frames = await page.evaluate(() => [...window.__longFrames]);
  const rows = await page.locator(".admin-log").count();
  await context.close();
  if (state.logReads < LOG_READS + 1 || rows !== LOG_LINES) throw new Error(`logs: ${state.logReads} reads, ${rows} rows`);
  return Math.max(0, ...frames);
}

// From the export's reply to the save dialog's request.
async function workbookRun(browser, dist) {
  const { context, page, state } = await openBackOffice(browser, dist, "/admin?tab=statistics", false);
  await page.getByRole("button", { name: "Exporter utilisateurs" }).click();
  await page.getByRole("menuitem", { name: /Excel \(\.xlsx\)/ }).click();
  await page.waitForFunction(() => window.__saved.some((entry) => entry.size !== undefined), null, { timeout: 120_000 });
  const [saved] = await page.evaluate(() => [...window.__saved]);
  await context.close();
  return { ms: saved.askedAt - state.exportRepliedAt, size: saved.size };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => (value === 0 ? "under 50 ms" : `${value.toFixed(0)} ms`);

const { dist, scratch } = await builtPage();
console.log(`machine: ${availableParallelism()} cores usable, load ${loadavg().map((load) => load.toFixed(1)).join(" ")}`);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
try {
  const frames = { [LOG_LINES]: [], 30: [] };
  const workbooks = [];
  for (let run = 0; run < RUNS; run += 1) {
    for (const fresh of Object.keys(frames)) frames[fresh].push(await logsRun(browser, dist, Number(fresh)));
    workbooks.push(await workbookRun(browser, dist));
  }
  const frameVerdict = (values) => (Math.max(...values) <= FRAME_AIM_MS ? `within ${FRAME_AIM_MS} ms` : `OVER ${FRAME_AIM_MS} ms`);
  const times = workbooks.map((run) => run.ms);
  const bookVerdict = Math.max(...times) <= WORKBOOK_AIM_MS ? `within ${WORKBOOK_AIM_MS} ms` : `OVER ${WORKBOOK_AIM_MS} ms`;
  for (const [fresh, values] of Object.entries(frames)) {
    console.log(`logs tab, ${LOG_LINES} lines re-read every 10 s for ${LOG_READS * 10} s, ${fresh} new a read: longest frame ${values.map(ms).join(", ")} (median ${ms(median(values))}, ${frameVerdict(values)})`);
  }
  console.log(`users' workbook of ${EXPORTED} users, reply to save dialog: ${times.map((value) => `${value} ms`).join(", ")} (median ${median(times)} ms, ${bookVerdict}; ${workbooks[0]?.size ?? 0} characters sent to the program)`);
} finally {
  await browser.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
}
