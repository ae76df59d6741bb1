// What every Chromium page test shares: the tests' build of the page (the
// program's page with the pages only the tests open) served by
// asset_http_server with the program's policy, and the program's own build
// beside it, the TLS stand-in backend
// that the program's three hosts are mapped to, Debian's Chromium, and the
// checks made on every page: no policy violation, no page error, no request
// off 127.0.0.1, no WCAG A/AA finding.

import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createHash, X509Certificate } from "node:crypto";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createRequire } from "node:module";

import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { expect, inject } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { attachMockBridge } from "../mock-bridge/chromium";
import { timed } from "./timings";

export const HOSTS = ["api.vantrel.app", "connect.vantrel.app", "vantrel.app"];
// A host outside the program's, mapped to the stand-in as well, so that a
// request the page should never make to it shows in the stand-in's log
// (and, off the program's hosts, as a fault of the page).
export const OUTSIDE_HOST = "pictures.outside.example";
const MAPPED_HOSTS = [...HOSTS, OUTSIDE_HOST];
const source = join(import.meta.dirname, "../../..");

function required(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (ctest sets it)`);
  return value;
}

// Every page_routes*.py module of tests/support: one per area of the page.
function pageRouteArguments(): string[] {
  const support = join(source, "tests/support");
  return readdirSync(support)
    .filter((name) => /^page_routes.*\.py$/.test(name))
    .sort()
    .flatMap((name) => ["--routes", join(support, name)]);
}

// The helper's first line. Its output goes on being read, so that a helper
// that writes more never blocks on, or dies of, a pipe nobody reads.
function firstLine(child: ChildProcess): Promise<string> {
  const output = child.stdout;
  if (!output) throw new Error("no output");
  return new Promise((resolve, reject) => {
    let text = "";
    output.setEncoding("utf8");
    output.on("data", (chunk: string) => {
      text += chunk;
      const end = text.indexOf("\n");
      if (end >= 0) resolve(text.slice(0, end));
    });
    output.on("end", () => reject(new Error("the helper printed nothing")));
  });
}

async function waitForFile(path: string): Promise<string> {
  for (let i = 0; i < 200; i++) {
    try {
      const text = readFileSync(path, "utf8").trim();
      if (text) return text;
    } catch {
      // not yet
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${path} never appeared`);
}

// The server certificate's SPKI hash, as Chromium's trust flag takes it.
function spkiHash(certPath: string): string {
  const der = new X509Certificate(readFileSync(certPath)).publicKey.export({ type: "spki", format: "der" });
  return createHash("sha256").update(der).digest("base64");
}

export interface StandIn {
  port: number;
  log: string;
  script(script: object): Promise<void>;
  // Forgets every script.
  reset(): Promise<void>;
  // Sends an event to every open stream.
  pushEvent(event: object): Promise<void>;
  // The page routes' state: users by bearer token, stream tokens.
  setState(state: object): Promise<void>;
  // A JSON body to one of the stand-in's own control paths (an area's state).
  post(path: string, value: object): Promise<void>;
  requests(): { method: string; path: string; query?: string; seq?: number; headers: [string, string][] }[];
}

export interface World {
  browser: Browser;
  assetsUrl: string;
  // The program's own build of the page, without the pages only the tests open.
  programAssetsUrl: string;
  standIn: StandIn;
  close(): Promise<void>;
}

// What the global setup started for the page test files: the program's
// table over HTTP once, and a lane per Vitest worker, each with a stand-in
// backend and a Chromium of its own, so that files running side by side
// never see each other's requests or state.
export interface Lane {
  wsEndpoint: string;
  port: number;
  log: string;
}

export interface SharedWorld {
  assetsUrl: string;
  programAssetsUrl: string;
  caPath: string;
  lanes: Lane[];
}

declare module "vitest" {
  export interface ProvidedContext {
    pagesWorld: SharedWorld;
  }
}

// How many files run at once (VANTREL_PAGE_WORKERS; 1 by default).
export function pageWorkers(): number {
  const asked = Number(process.env.VANTREL_PAGE_WORKERS ?? "1");
  return Number.isInteger(asked) && asked > 0 ? asked : 1;
}

async function startLane(folder: string, index: number, certs: { cert: string; key: string }, stop: ChildProcess[]) {
  const portFile = join(folder, `port-${String(index)}`);
  const log = join(folder, `stand-in-${String(index)}.jsonl`);
  const stub = spawn(
    "/usr/bin/python3",
    [join(source, "tests/support/backend_stub.py"), "--port-file", portFile, "--log", log, "--tls-cert", certs.cert, "--tls-key", certs.key, "--watch-parent", ...pageRouteArguments()],
    { stdio: "inherit" },
  );
  stop.push(stub);
  const port = Number(await waitForFile(portFile));
  const server = await chromium.launchServer({
    executablePath: "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      `--host-resolver-rules=${MAPPED_HOSTS.map((host) => `MAP ${host} 127.0.0.1:${port}`).join(", ")}, EXCLUDE 127.0.0.1`,
      `--ignore-certificate-errors-spki-list=${spkiHash(certs.cert)}`,
    ],
  });
  return { lane: { wsEndpoint: server.wsEndpoint(), port, log }, close: () => server.close() };
}

export async function startSharedWorld(): Promise<{ shared: SharedWorld; close: () => Promise<void> }> {
  const folder = mkdtempSync(join(tmpdir(), "vantrel-pages-"));
  const helpers: ChildProcess[] = [];
  const browsers: (() => Promise<void>)[] = [];
  const stop = async () => {
    await Promise.allSettled(browsers.map((close) => close()));
    for (const helper of helpers.reverse()) helper.kill("SIGTERM");
    rmSync(folder, { recursive: true, force: true });
  };
  try {
    // The tests' build of the page (VANTREL_ASSET_SERVER), and the
    // program's own (VANTREL_PRODUCT_ASSET_SERVER, by default the server
    // beside the first).
    const serve = async (server: string) => {
      const assets = spawn(server, [], { stdio: ["ignore", "pipe", "inherit"] });
      helpers.push(assets);
      return `http://127.0.0.1:${String(Number(await firstLine(assets)))}`;
    };
    const checksServer = required("VANTREL_ASSET_SERVER");
    const assetsUrl = await serve(checksServer);
    const programAssetsUrl = await serve(process.env.VANTREL_PRODUCT_ASSET_SERVER || join(dirname(checksServer), "product_asset_http_server"));
    const certs = makeCertificatesWithNames(folder);
    const started = await Promise.all(
      Array.from({ length: pageWorkers() }, async (_, index) => {
        const lane = await startLane(folder, index + 1, certs, helpers);
        browsers.push(lane.close);
        return lane.lane;
      }),
    );
    return {
      shared: { assetsUrl, programAssetsUrl, caPath: certs.ca, lanes: started },
      close: stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

// A test file's view of the shared world: its worker's lane, over a
// connection of its own to that lane's browser.
export async function startWorld(): Promise<World> {
  const shared = inject("pagesWorld");
  const worker = Number(process.env.VITEST_POOL_ID ?? "1");
  const lane = shared.lanes[(worker - 1) % shared.lanes.length];
  if (!lane) throw new Error("no lane for this worker");
  const { port, log } = lane;
  const ca = readFileSync(shared.caPath);
  const post = (path: string, value: object) =>
    timed(
      "stand-in",
      () =>
        new Promise<void>((resolve, reject) => {
          const body = JSON.stringify(value);
          const sent = request(
            { host: "127.0.0.1", port, servername: "api.vantrel.app", ca, method: "POST", path, headers: { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) } },
            (answer) => {
              answer.resume();
              answer.on("end", () => (answer.statusCode === 200 ? resolve() : reject(new Error(`${path}: ${String(answer.statusCode)}`))));
            },
          );
          sent.on("error", reject);
          sent.end(body);
        }),
    );
  const standIn: StandIn = {
    port,
    log,
    script: (script) => post("/__stub/script", script),
    reset: () => post("/__stub/reset", {}),
    pushEvent: (event) => post("/__page/events", { event }),
    setState: (state) => post("/__page/state", state),
    post,
    requests: () =>
      readFileSync(log, "utf8")
        .split("\n")
        .filter(Boolean)
        .map((line) => JSON.parse(line) as { method: string; path: string; query?: string; seq?: number; headers: [string, string][] }),
  };
  const browser = await timed("world", () => chromium.connect(lane.wsEndpoint));
  return {
    browser,
    assetsUrl: shared.assetsUrl,
    programAssetsUrl: shared.programAssetsUrl,
    standIn,
    async close() {
      await browser.close();
    },
  };
}

function makeCertificatesWithNames(folder: string) {
  const at = (name: string) => join(folder, name);
  const openssl = (args: string[]) => execFileSync("openssl", args, { stdio: "pipe" });
  openssl(["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=Vantrel page tests CA", "-keyout", at("ca.key"), "-out", at("ca.pem")]);
  openssl(["req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=api.vantrel.app", "-keyout", at("key.pem"), "-out", at("server.csr")]);
  writeFileSync(at("names.ext"), `subjectAltName=${MAPPED_HOSTS.map((h) => `DNS:${h}`).join(",")}\n`);
  openssl(["x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"), "-CAcreateserial", "-days", "1", "-extfile", at("names.ext"), "-out", at("cert.pem")]);
  return { ca: at("ca.pem"), cert: at("cert.pem"), key: at("key.pem") };
}

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

export interface Opened {
  page: Page;
  context: BrowserContext;
  desktop: MockDesktop;
  // What went wrong on the page: policy violations, errors, requests off 127.0.0.1.
  faults: string[];
  accessibility(): Promise<string[]>;
  // Runs the page's fake clock forward a few seconds at a time, letting the
  // requests each step starts be answered before the next: one long run
  // would pass their time-outs before the stand-in could answer.
  runClock(ms: number): Promise<void>;
  // Waits until every request the page sent (its event stream aside) is answered.
  settle(): Promise<void>;
  // Stops the page's fake clock a moment ahead of where it is: from then on
  // its timers fire only as the test runs the clock.
  pauseClock(): Promise<void>;
}

const CLOCK_STEP_MS = 5_000;
const EVENT_STREAM_PATH = "/api/events/stream";

// A fresh context with the test bridge; the page not yet loaded.
export async function newContext(world: World, options: { width?: number; height?: number; desktop?: MockDesktop; scheme?: Scheme; theme?: string } = {}) {
  return timed("context", async () => {
    const context = await world.browser.newContext({
      viewport: { width: options.width ?? 1200, height: options.height ?? 850 },
      colorScheme: options.scheme ?? "light",
    });
    if (options.theme) {
      // The theme kept for its own variant, as the settings store it.
      const key = options.theme.startsWith("dark-") ? "vantrel-theme-dark" : "vantrel-theme-light";
      await context.addInitScript(([name, id]) => localStorage.setItem(name, id), [key, options.theme] as const);
    }
    const desktop = options.desktop ?? new MockDesktop();
    await attachMockBridge(context, desktop);
    const newPage = context.newPage.bind(context);
    context.newPage = () => timed("page", newPage);
    return { context, desktop };
  });
}

export async function watch(page: Page, context: BrowserContext, desktop: MockDesktop): Promise<Opened> {
  const faults: string[] = [];
  // Navigations and the fake clock's steps, timed where the tests call them.
  const goto = page.goto.bind(page);
  page.goto = (url, options) => timed("navigation", () => goto(url, options));
  const runFor = page.clock.runFor.bind(page.clock);
  page.clock.runFor = (ticks) => timed("clock", () => runFor(ticks));
  const fastForward = page.clock.fastForward.bind(page.clock);
  page.clock.fastForward = (ticks) => timed("clock", () => fastForward(ticks));
  const reachable = new Set(["127.0.0.1", ...HOSTS]);
  page.on("pageerror", (error) => faults.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() !== "error") return;
    // Chromium reports each refusal of the backend (a 401, say) that the
    // test asked for; the program's own HTTP plug-in would not.
    const from = URL.canParse(message.location().url) ? new URL(message.location().url).hostname : "";
    if (HOSTS.includes(from) && message.text().startsWith("Failed to load resource: the server responded")) return;
    faults.push(`console error: ${message.text()}`);
  });
  const answering = new Set<unknown>();
  page.on("request", (sent) => {
    if (new URL(sent.url()).pathname !== EVENT_STREAM_PATH) answering.add(sent);
  });
  const settle = async () => {
    await expect.poll(() => answering.size, { timeout: 20_000 }).toBe(0);
  };
  page.on("requestfinished", (sent) => answering.delete(sent));
  page.on("requestfailed", (sent) => answering.delete(sent));
  // A request for another host is a fault, unless a policy refused it
  // before it left: Chromium's look-ahead parser can start a picture's
  // request before the frame's own policy is read, and the policy then
  // refuses it (the stand-in's log shows whether anything reached a host).
  const offHost = new Map<unknown, string>();
  page.on("request", (sent) => {
    const url = new URL(sent.url());
    if (url.protocol === "data:" || url.protocol === "blob:") return;
    if (reachable.has(url.hostname)) return;
    const fault = `request off 127.0.0.1: ${sent.url()}`;
    offHost.set(sent, fault);
    faults.push(fault);
  });
  page.on("requestfailed", (sent) => {
    const fault = offHost.get(sent);
    // Playwright names the refusal "csp".
    if (fault === undefined || !/^csp$|ERR_BLOCKED_BY_CSP/.test(sent.failure()?.errorText ?? "")) return;
    const at = faults.indexOf(fault);
    if (at >= 0) faults.splice(at, 1);
  });
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      console.error(`policy violation: ${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  let clockPaused = false;
  return {
    page,
    context,
    desktop,
    faults,
    async runClock(ms: number) {
      for (let left = ms; left > 0; left -= CLOCK_STEP_MS) {
        await page.clock.runFor(Math.min(CLOCK_STEP_MS, left));
        await settle();
      }
    },
    settle,
    async pauseClock() {
      // The clock still flows while the pause is asked for and cannot go
      // back: the moment is put further ahead each time it was passed.
      for (let ahead = 50; ; ahead *= 2) {
        try {
          await page.clock.pauseAt((await page.evaluate(() => Date.now())) + ahead);
          clockPaused = true;
          return;
        } catch (error) {
          if (ahead >= 5_000 || !String(error).includes("to the past")) throw error;
        }
      }
    },
    accessibility: () =>
      timed("axe", async () => {
        // axe-core waits on timers of its own.
        if (clockPaused) await page.clock.resume();
        clockPaused = false;
        await page.evaluate(axeSource);
        const found = await page.evaluate(async () => {
          const axe = (window as unknown as { axe: { run(o: object): Promise<{ violations: { id: string; help: string; nodes: { target: unknown[] }[] }[] }> } }).axe;
          const result = await axe.run({ runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] } });
          // Each finding with the elements it was found on.
          return result.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((node) => node.target.join(" ")).join(", ")})`);
        });
        return found;
      }),
  };
}

// The system's colour scheme the page sees (its choice stays "system"), and
// a theme id kept for its variant.
export type Scheme = "light" | "dark";

// `program` opens the program's own build of the page rather than the tests'.
export async function openPage(
  world: World,
  path: string,
  options: { width?: number; height?: number; desktop?: MockDesktop; clock?: boolean; scheme?: Scheme; theme?: string; program?: boolean } = {},
): Promise<Opened> {
  const { context, desktop } = await newContext(world, options);
  const page = await context.newPage();
  const opened = await watch(page, context, desktop);
  if (options.clock) await page.clock.install();
  await page.goto((options.program ? world.programAssetsUrl : world.assetsUrl) + path);
  return opened;
}

// The user the signed-in pages are opened as (the stand-in's state must
// know the token: `signInStandIn`).
export const PAGE_USER = { id: 1, email: "marie@example.fr", is_admin: false };
export const PAGE_TOKEN = "t-marie";

// A test desktop whose credential store holds the page user's session: the
// signed-in frame sends a page opened without one to /auth.
export function signedInDesktop(desktop: MockDesktop = new MockDesktop()): MockDesktop {
  desktop.keepCredentials({ auth_token: PAGE_TOKEN });
  return desktop;
}

export const signInStandIn = (world: World): Promise<void> => world.standIn.setState({ users: { [PAGE_TOKEN]: PAGE_USER } });

// Chromium reports a connection the stand-in cut (the program's own HTTP
// plug-in would not): a test that cuts one drops that report, and the
// page's own log lines it expects, from the page's faults.
export const CUT_CONNECTION = "console error: Failed to load resource: net::ERR_CONNECTION_RESET";

export function dropFaults(opened: Opened, starts: readonly string[]): void {
  opened.faults.splice(0, opened.faults.length, ...opened.faults.filter((fault) => !starts.some((start) => fault.startsWith(start))));
}

// A read the backend refuses, and one whose connection is cut before any
// answer, as `/__stub/script` replies.
export const FAILED_READS: [string, object][] = [
  ["refused with 503", { status: 503, body: { detail: "Service Unavailable" } }],
  ["cut off", { reset: true }],
];
