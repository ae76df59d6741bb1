// The page's start in Chromium: the pill's window draws only the pill and
// reads no session; the main window primes the session, then sends the
// program its four start-up marks in order; a second launch with links to
// two meetings opens the first only; an outside request goes through the
// HTTP plug-in to the stand-in backend with the bearer checked; and the
// page checks see an inline script that the policy blocks.

import { beforeEach, expect, it } from "vitest";

import { PAGE_TOKEN, signedInDesktop, signInStandIn, type Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();

beforeEach(async () => {
  await pages.world().standIn.reset();
  await signInStandIn(pages.world());
  // The meetings page a deep link opens reads the account's contacts.
  await pages.world().standIn.post("/__profile/state", {
    accounts: { [PAGE_TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
});

const heading = (o: Opened) => o.page.getByRole("heading", { level: 1 });

it("the pill's window draws only the pill and reads no session", async () => {
  const opened = await pages.open("/index.html#floating", { audit: true });
  await opened.page.locator(".floating-pill").waitFor();
  expect(await opened.page.locator("main").count()).toBe(0);
  expect(opened.desktop.callsOf("secure_get")).toEqual([]);
  expect(opened.desktop.marks).toEqual(["frontend_bootstrap_start"]);
  expect(new Set(opened.desktop.calls.map((call) => call.window))).toEqual(new Set(["floating"]));
});

it("the main window primes the session, then sends the four marks in order", async () => {
  const opened = await pages.open("/", { audit: true, desktop: signedInDesktop() });
  await expect.poll(() => opened.desktop.marks).toEqual(["frontend_bootstrap_start", "token_cache_primed", "react_render_start", "react_first_paint"]);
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
  const opened = await pages.open("/settings", { width, height: 600, clock: true, desktop: signedInDesktop() });
  await heading(opened).waitFor();
  await opened.page.clock.runFor(300);
  await expect.poll(() => opened.page.evaluate(() => location.pathname)).toBe(path);
  await opened.page.getByRole("heading", { name: path === "/" ? "Enregistrement" : "Paramètres" }).waitFor();
});

it.each([
  ["/x", "Page introuvable"],
  ["/meetings/folders", "Dossiers"],
  ["/record", "Enregistrement"],
  ["/index.html", "Enregistrement"],
])("%s shows %s", async (path, title) => {
  const opened = await pages.open(path, { audit: path === "/x", desktop: signedInDesktop() });
  await opened.page.getByRole("heading", { name: title }).waitFor();
});

// The pages only the tests open are left out of the program's build: there
// their paths are pages not found like any other.
it.each(["/__checks/upload", "/__checks/page-error", "/__checks/rich-text", "/__checks/update-banner"])("the program's own build shows %s as a page not found", async (path) => {
  const opened = await pages.open(path, { program: true, desktop: signedInDesktop() });
  await opened.page.getByRole("heading", { name: "Page introuvable" }).waitFor();
});

it("a second launch with links to meetings 7 and 8 opens meeting 7 only", async () => {
  const opened = await pages.open("/", { desktop: signedInDesktop() });
  await expect.poll(() => opened.desktop.listening("second-instance-launched")).toBe(1);
  opened.desktop.emit("second-instance-launched", ["--minimized", "vantrel://meeting/7", "vantrel://meeting/8"]);
  await expect.poll(() => opened.page.evaluate(() => location.pathname)).toBe("/meetings/7");
  await opened.page.getByRole("heading", { name: "Mes échanges" }).waitFor();
});

it("an outside request goes through the HTTP plug-in to the stand-in backend, bearer checked", async () => {
  const opened = await pages.open("/", { desktop: signedInDesktop() });
  await heading(opened).waitFor();
  const before = opened.desktop.callsOf("plugin:http|fetch_send").length;
  const answers = await opened.page.evaluate(async () => {
    const ask = async (path: string, token: string) => (await fetch(`https://api.vantrel.app${path}`, { headers: { Authorization: `Bearer ${token}` } })).status;
    return [await ask("/auth/me", "t-marie"), await ask("/auth/me", "t-other"), await ask("/admin/users", "t-marie")];
  });
  expect(answers).toEqual([200, 401, 403]);
  // The frame's own requests (the event stream's token, say) may come meanwhile.
  const asked = opened.desktop
    .callsOf("plugin:http|fetch_send")
    .slice(before)
    .map((call) => String(call.args.url));
  expect(asked.filter((url) => url.endsWith("/auth/me") || url.endsWith("/admin/users"))).toEqual([
    "https://api.vantrel.app/auth/me",
    "https://api.vantrel.app/auth/me",
    "https://api.vantrel.app/admin/users",
  ]);
  expect(
    pages
      .world()
      .standIn.requests()
      .map((r) => `${r.method} ${r.path}`),
  ).toContain("GET /admin/users");
});

it("the page checks see an inline script the policy blocks", async () => {
  const opened = await pages.open("/");
  await heading(opened).waitFor();
  await opened.page.evaluate(() => {
    const script = document.createElement("script");
    script.textContent = "window.inlineRan = true";
    document.head.append(script);
  });
  await expect.poll(() => opened.faults.some((fault) => fault.includes("policy violation: script-src"))).toBe(true);
  expect(await opened.page.evaluate(() => "inlineRan" in window)).toBe(false);
  opened.faults.length = 0;
});
