import { afterAll, afterEach, beforeAll, expect, it } from "vitest";

import { openPage, startWorld, type Opened, type World } from "./harness";

let world: World | undefined;
let opened: Opened | undefined;

beforeAll(async () => {
  world = await startWorld();
});
afterAll(async () => {
  await world?.close();
});
// Every page ends clean: no policy violation, page error or request off
// 127.0.0.1; each screen of its own has no WCAG A/AA finding either.
let audit = false;
afterEach(async () => {
  if (!opened) return;
  expect(opened.faults).toEqual([]);
  if (audit) expect(await opened.accessibility()).toEqual([]);
  audit = false;
  await opened.context.close();
  opened = undefined;
});

function requiredWorld(): World {
  if (!world) throw new Error("no world");
  return world;
}

const heading = (o: Opened) => o.page.getByRole("heading", { level: 1 });

it("the pill's window draws only the pill and reads no session", async () => {
  opened = await openPage(requiredWorld(), "/index.html#floating");
  audit = true;
  await opened.page.locator(".floating-pill").waitFor();
  expect(await opened.page.locator("main").count()).toBe(0);
  expect(opened.desktop.callsOf("secure_get")).toEqual([]);
  expect(opened.desktop.marks).toEqual(["frontend_bootstrap_start"]);
  expect(new Set(opened.desktop.calls.map((call) => call.window))).toEqual(new Set(["floating"]));
});

it("the main window primes the session, then sends the four marks in order", async () => {
  opened = await openPage(requiredWorld(), "/");
  audit = true;
  await expect.poll(() => opened?.desktop.marks).toEqual(["frontend_bootstrap_start", "token_cache_primed", "react_render_start", "react_first_paint"]);
  expect(await heading(opened).textContent()).toBe("Enregistrement");
  const calls = opened.desktop.calls;
  const primed = calls.findIndex((call) => call.cmd === "startup_mark" && call.args.label === "token_cache_primed");
  expect(calls.findIndex((call) => call.cmd === "secure_get")).toBeLessThan(primed);
  expect(await opened.page.evaluate(() => document.documentElement.lang)).toBe("fr");
});

it.each([
  [200, "/"],
  [220, "/"],
  [221, "/settings"],
])("a window %i px wide on /settings ends on %s within 300 ms", async (width, path) => {
  opened = await openPage(requiredWorld(), "/settings", { width, height: 600, clock: true });
  await heading(opened).waitFor();
  await opened.page.clock.runFor(300);
  await expect.poll(() => opened?.page.evaluate(() => location.pathname)).toBe(path);
  await opened.page.getByRole("heading", { name: path === "/" ? "Enregistrement" : "Paramètres" }).waitFor();
});

it.each([
  ["/x", "Page introuvable"],
  ["/meetings/folders", "Dossiers"],
  ["/record", "Enregistrement"],
  ["/index.html", "Enregistrement"],
  ["/admin/users", "Administration"],
])("%s shows %s", async (path, title) => {
  opened = await openPage(requiredWorld(), path);
  audit = path === "/x";
  await opened.page.getByRole("heading", { name: title }).waitFor();
});

it("a second launch with links to meetings 7 and 8 opens meeting 7 only", async () => {
  opened = await openPage(requiredWorld(), "/");
  await expect.poll(() => opened?.desktop.listening("second-instance-launched")).toBe(1);
  opened.desktop.emit("second-instance-launched", ["--minimized", "vantrel://meeting/7", "vantrel://meeting/8"]);
  await expect.poll(() => opened?.page.evaluate(() => location.pathname)).toBe("/meetings/7");
  await opened.page.getByRole("heading", { name: "Réunions" }).waitFor();
});

it("an outside request goes through the HTTP plug-in to the stand-in backend, bearer checked", async () => {
  await requiredWorld().standIn.setState({ users: { "t-marie": { id: 1, email: "marie@example.fr", is_admin: false } } });
  opened = await openPage(requiredWorld(), "/");
  await heading(opened).waitFor();
  const answers = await opened.page.evaluate(async () => {
    const ask = async (path: string, token: string) =>
      (await fetch(`https://api.vantrel.app${path}`, { headers: { Authorization: `Bearer ${token}` } })).status;
    return [await ask("/auth/me", "t-marie"), await ask("/auth/me", "t-other"), await ask("/admin/users", "t-marie")];
  });
  expect(answers).toEqual([200, 401, 403]);
  expect(opened.desktop.callsOf("plugin:http|fetch_send").map((call) => call.args.url)).toEqual([
    "https://api.vantrel.app/auth/me",
    "https://api.vantrel.app/auth/me",
    "https://api.vantrel.app/admin/users",
  ]);
  expect(requiredWorld().standIn.requests().map((r) => `${r.method} ${r.path}`)).toContain("GET /admin/users");
});

it("the page checks see an inline script the policy blocks", async () => {
  opened = await openPage(requiredWorld(), "/");
  await heading(opened).waitFor();
  await opened.page.evaluate(() => {
    const script = document.createElement("script");
    script.textContent = "window.inlineRan = true";
    document.head.append(script);
  });
  await expect.poll(() => opened?.faults.some((fault) => fault.includes("policy violation: script-src"))).toBe(true);
  expect(await opened.page.evaluate(() => "inlineRan" in window)).toBe(false);
  opened.faults.length = 0;
});
