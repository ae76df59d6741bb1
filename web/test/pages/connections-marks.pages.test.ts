// The sidebar's mark of an expired connection against the stand-in's
// connection service (tests/support/page_routes_connections.py): read at
// once with the session's bearer and the user's id, then every 60 s with
// the page's clock in hand; a refused read changes nothing.

import { beforeEach, expect, it } from "vitest";

import { PAGE_TOKEN, signedInDesktop, signInStandIn, type Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const standIn = () => pages.world().standIn;

const connections = (expired: unknown) => ({
  apps: [],
  connections: {
    "1": [
      { app_id: "notion", connected: true, expired: false },
      { app_id: "slack", connected: true, expired },
    ],
  },
});

beforeEach(async () => {
  await standIn().reset();
  await signInStandIn(pages.world());
  await standIn().post("/__profile/state", {
    accounts: { [PAGE_TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
});

const reads = () => pages.requests().filter((r) => r.method === "GET" && r.path === "/api/connections");
const header = (r: { headers: [string, string][] }, name: string) => r.headers.find(([key]) => key.toLowerCase() === name)?.[1];
const mark = (o: Opened) => o.page.getByRole("link", { name: /Connexions/ }).getByTitle("Une application a son token expiré");

// Runs the page's clock, held still from the first read on, 30 s at a time:
// the check `read` comes in the second half of its minute, not before.
async function nextCheck(o: Opened, read: number): Promise<void> {
  await o.page.clock.runFor(30_000);
  expect(reads().length).toBe(read - 1);
  await o.page.clock.runFor(30_000);
  await expect.poll(() => reads().length).toBe(read);
}

it("an expired connection marks the connections entry at once; the mark follows the service every 60 s and a refused read keeps it as it was", async () => {
  await standIn().post("/__connect/state", connections(true));
  const o = await pages.open("/", { desktop: signedInDesktop(), clock: true });
  await mark(o).waitFor();
  await o.pauseClock();
  expect(reads().map((r) => [header(r, "host"), r.query, header(r, "authorization")])).toEqual([["connect.vantrel.app", "client_id=1", `Bearer ${PAGE_TOKEN}`]]);

  await standIn().post("/__connect/state", connections(false));
  await nextCheck(o, 2);
  await mark(o).waitFor({ state: "detached" });

  // A refused read leaves the entry unmarked; the next one marks it again.
  await standIn().post("/__connect/state", connections(true));
  await standIn().script({ method: "GET", path: "/api/connections", responses: [{ status: 503, body: { error: "down" } }] });
  await nextCheck(o, 3);
  expect(await mark(o).count()).toBe(0);
  await nextCheck(o, 4);
  await mark(o).waitFor();

  // And a read refused while marked keeps the mark.
  await standIn().script({ method: "GET", path: "/api/connections", responses: [{ status: 503, body: { error: "down" } }] });
  await nextCheck(o, 5);
  expect(await mark(o).count()).toBe(1);
});

it.each([
  ["an expiry that is not exactly true", connections("true")],
  ["an expired application no longer connected", { apps: [], connections: { "1": [{ app_id: "slack", connected: false, expired: true }] } }],
  ["another user's expired connection", { apps: [], connections: { "2": [{ app_id: "slack", connected: true, expired: true }] } }],
])("%s leaves the entry unmarked", async (_, state) => {
  await standIn().post("/__connect/state", state);
  const o = await pages.open("/", { desktop: signedInDesktop(), audit: true });
  await expect.poll(() => reads().length).toBe(1);
  await o.page.waitForLoadState("networkidle");
  await o.page.getByRole("link", { name: /Connexions/ }).waitFor();
  expect(await mark(o).count()).toBe(0);
});
