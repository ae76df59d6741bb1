// The back office with 10,000 loaded users, in Debian's Chromium: the
// longest frame while an administrator types in the users tab's search (its
// reply lands, then the search is cleared) and in the Transcription and Word
// Boost tabs' searches over the 10,000, and while they switch sections and
// tabs. Frames
// are timed by the page's own animation-frame loop; the aim is at most
// 100 ms on two cores.
//
// Run in web/: `taskset -c 0,1 npm run bench:admin-users` (the caller pins the cores), or
// `node bench/adminUsers.bench.mjs DIST` for a page already built (the
// program's build keeps it in build/default/web_dist). Without DIST the page
// is built into a scratch folder first. The page and the backend are served
// by Playwright's routing (made-up origin, the backend's host answered in
// Node), with a bridge holding an administrator's session: nothing leaves
// the machine.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";
import { build } from "vite";

const ORIGIN = "http://admin-users.vantrel.test";
const BACKEND = "https://api.vantrel.app";
const USERS = 10_000;
const RUNS = 3;
const AIM_MS = 100;
const web = fileURLToPath(new URL("..", import.meta.url));
const ADMIN = { id: 1, email: "admin@vantrel.test", full_name: "Admin Banc" };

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

const users = Array.from({ length: USERS }, (_, index) => ({
  id: index + 1,
  email: `user${index + 1}@example.com`,
  full_name: `Utilisateur ${index + 1}`,
  is_active: index % 7 !== 0,
  is_online: index % 13 === 0,
  last_activity: "2026-12-01T10:00:00",
  created_at: "2026-01-05T09:00:00",
  meeting_count: index % 40,
}));

// The backend as far as the back office needs it (null: 404, as for any
// other path).
function backendReply(url, method) {
  const path = url.pathname;
  if (path === "/auth/me" || path === "/profile/me") return { ...ADMIN, is_admin: true };
  if (path === "/admin/users" && method === "GET") {
    const wanted = (url.searchParams.get("search") ?? "").toLowerCase();
    const found = users.filter((user) => user.email.includes(wanted) || user.full_name.toLowerCase().includes(wanted));
    const page = Number(url.searchParams.get("page") ?? "1");
    const limit = Number(url.searchParams.get("limit") ?? "50");
    return { users: found.slice((page - 1) * limit, page * limit), pagination: { page, pages: Math.max(1, Math.ceil(found.length / limit)), total: found.length, limit } };
  }
  if (path === "/admin/stats") return { users: { total: USERS, online: 0 }, meetings: { total: 0, total_duration: 0 } };
  if (path === "/admin/recordings/active") return { active_recordings: [] };
  return null;
}

// The program's bridge as far as the page needs it: the administrator's
// session held, the HTTP plug-in as the page's own fetch.
function bridgeScript() {
  const pageFetch = window.fetch.bind(window);
  const answers = {
    secure_get: ({ key }) => (key === "auth_token" ? "bench-token" : null),
    get_status: () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }),
    list_jobs: () => [],
  };
  const invoke = (cmd, args) => Promise.resolve(answers[cmd] ? answers[cmd](args ?? {}) : null);
  const api = {
    core: { invoke },
    event: { listen: () => Promise.resolve(() => undefined), emit: () => Promise.resolve(null) },
    http: { fetch: (input, init) => pageFetch(input, init) },
  };
  Object.defineProperty(window, "__VANTREL__", { value: api });
  // Every frame's length, from the page's own animation frames.
  const frames = [];
  let last = 0;
  const tick = (now) => {
    if (last) frames.push(now - last);
    last = now;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  Object.defineProperty(window, "__frames", { value: frames });
}

async function builtPage() {
  const given = process.argv[2];
  if (given) return { dist: given, scratch: null };
  const scratch = mkdtempSync(join(tmpdir(), "vantrel-admin-users-"));
  await build({ root: web, logLevel: "silent", build: { outDir: scratch, emptyOutDir: true } });
  return { dist: scratch, scratch };
}

const cors = { "Access-Control-Allow-Origin": ORIGIN, "Access-Control-Allow-Headers": "Authorization, Content-Type", "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE" };

async function openBackOffice(browser, dist) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.route(`${ORIGIN}/**`, (route) => {
    const path = normalize(decodeURIComponent(new URL(route.request().url()).pathname)).replace(/^(\.\.[/\\])+/, "");
    if (path === "/settings.json") return route.fulfill({ json: { administratorEmails: ADMIN.email } });
    const file = join(dist, path);
    const served = path !== "/" && existsSync(file) ? file : join(dist, "index.html");
    return route.fulfill({ contentType: TYPES[extname(served)] ?? "application/octet-stream", body: readFileSync(served) });
  });
  await context.route(`${BACKEND}/**`, (route) => {
    const request = route.request();
    if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
    const reply = backendReply(new URL(request.url()), request.method());
    return route.fulfill({ status: reply === null ? 404 : 200, headers: cors, json: reply ?? { detail: "Not Found" } });
  });
  // Anything else the page would ask for (the other hosts) stays here.
  await context.route(/^https?:\/\/(?!api\.vantrel\.app|admin-users\.vantrel\.test)/, (route) => route.fulfill({ status: 404, headers: cors, body: "" }));
  await context.addInitScript(bridgeScript);
  const page = await context.newPage();
  page.on("pageerror", (error) => {
    console.error("page error:", error);
    process.exitCode = 1;
  });
  // The actions tabs load every user.
  await page.goto(`${ORIGIN}/admin?tab=actions&subtab=transcription`);
  await listed(page, "#admin-transcription-user", USERS, 60_000);
  return { context, page };
}

// Waits until the list `list` (which draws only the rows in view) holds
// `count` users.
function listed(page, list, count, timeout = 10_000) {
  return page.waitForFunction(
    ([selector, size]) => document.querySelector(`${selector} [role="option"]`)?.getAttribute("aria-setsize") === String(size),
    [list, count],
    { timeout },
  );
}

// The frames drawn while `act` runs, and the longest of them.
async function longestFrame(page, act) {
  await page.evaluate(() => (window.__frames.length = 0));
  await act();
  const frames = await page.evaluate(() => [...window.__frames]);
  return Math.max(0, ...frames);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(0)} ms`;

const { dist, scratch } = await builtPage();
console.log(`machine: ${availableParallelism()} cores usable, load ${loadavg().map((load) => load.toFixed(1)).join(" ")}`);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
try {
  const typing = [];
  const switching = [];
  for (let run = 0; run < RUNS; run += 1) {
    const { context, page } = await openBackOffice(browser, dist);
    const everyone = page.locator("#admin-transcription-search");
    const tableRows = page.locator(".admin-table tbody tr");
    typing.push(
      await longestFrame(page, async () => {
        await everyone.pressSequentially("utilisateur 12", { delay: 60 });
        await listed(page, "#admin-transcription-user", 111);
        await everyone.fill("");
        await listed(page, "#admin-transcription-user", USERS);
        await page.locator(".admin-section", { hasText: "Utilisateurs" }).click();
        const search = page.getByRole("searchbox", { name: "Rechercher un utilisateur" });
        await search.pressSequentially("utilisateur 12", { delay: 60 });
        await page.getByText("Page 1 sur 3").waitFor();
        await search.fill("");
        await page.getByText("Page 1 sur 200").waitFor();
        await page.locator(".admin-section", { hasText: "Configuration" }).click();
        await page.locator(".admin-tab", { hasText: "Word Boost" }).click();
        const boosted = page.getByRole("listbox", { name: /sélectionné\(s\) sur/ });
        await boosted.getByRole("option").first().waitFor();
        const words = page.getByRole("searchbox", { name: "Rechercher un utilisateur" });
        await words.pressSequentially("utilisateur 12", { delay: 60 });
        await page.getByText("0 sélectionné(s) sur 111").waitFor();
        await words.fill("");
        await page.getByText(`0 sélectionné(s) sur ${USERS}`).waitFor();
        await page.waitForTimeout(200);
      }),
    );
    switching.push(
      await longestFrame(page, async () => {
        for (const [kind, name] of [["section", "Système"], ["tab", "Monitoring"], ["tab", "Transcription"], ["section", "Configuration"], ["tab", "Word Boost"], ["section", "Utilisateurs"]]) {
          await page.locator(`.admin-${kind}`, { hasText: name }).first().click();
          await page.waitForTimeout(300);
        }
        await tableRows.nth(49).waitFor();
        await page.waitForTimeout(200);
      }),
    );
    await context.close();
  }
  const verdict = (values) => (Math.max(...values) <= AIM_MS ? `within ${AIM_MS} ms` : `OVER ${AIM_MS} ms`);
  console.log(`back office, ${USERS} users loaded: longest frame while typing in the searches: ${typing.map(ms).join(", ")} (median ${ms(median(typing))}, ${verdict(typing)})`);
  console.log(`back office, ${USERS} users loaded: longest frame while switching tabs: ${switching.map(ms).join(", ")} (median ${ms(median(switching))}, ${verdict(switching)})`);
} finally {
  await browser.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
}
