// The back office in Chromium for an account outside the administrator
// list: no entry in the sidebar, the refusal at "/admin/users", and the
// backend's own refusal of a direct call with that account's bearer.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { PAGE_TOKEN, PAGE_USER, signedInDesktop } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();

beforeEach(async () => {
  await pages.world().standIn.reset();
  await pages.world().standIn.setState({ users: { [PAGE_TOKEN]: PAGE_USER } });
  await pages.world().standIn.post("/__profile/state", {
    accounts: { [PAGE_TOKEN]: { profile: { id: 1, email: PAGE_USER.email, full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
});

function desktop(): MockDesktop {
  const shell = signedInDesktop();
  shell.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  shell.answer("list_jobs", () => []);
  shell.answer("notify_frontend_ready", () => null);
  return shell;
}

it("an account outside the administrator list sees no back-office entry and is refused at /admin/users, and the backend refuses its direct call", async () => {
  const home = await pages.open("/", { desktop: desktop() });
  await home.page.getByRole("navigation", { name: "Navigation principale" }).waitFor();
  expect(await home.page.getByRole("link", { name: "Administration" }).count()).toBe(0);

  const opened = await pages.open("/admin/users", { desktop: desktop(), audit: true });
  const { page } = opened;
  await page.getByText("Accès refusé. Cette page est réservée aux administrateurs.").waitFor();
  // The page itself asked the backend for nothing of the back office.
  expect(pages.requests().filter((request) => request.path.startsWith("/admin"))).toEqual([]);

  const status = await page.evaluate(async (token) => (await fetch("https://api.vantrel.app/admin/users?page=1&limit=50", { headers: { Authorization: `Bearer ${token}` } })).status, PAGE_TOKEN);
  expect(status).toBe(403);
  expect(
    pages
      .requests()
      .filter((request) => request.path.startsWith("/admin/users"))
      .map((request) => request.method),
  ).toEqual(["GET"]);
});
