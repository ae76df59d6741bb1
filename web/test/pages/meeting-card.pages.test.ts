// The meetings page's cards in Chromium against the stand-in: the actions a
// card offers by whose meeting it is.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import type { Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const TOKEN = "t-marie";

async function standIn(own: object[], shared: object[] = []): Promise<void> {
  const { standIn: stub } = pages.world();
  await stub.reset();
  await stub.setState({ users: { [TOKEN]: { id: 1, email: "marie@example.fr", is_admin: false } } });
  await stub.post("/__page/meetings", { meetings: own });
  await stub.post("/__exchanges/state", { shared });
  await stub.post("/__profile/state", {
    accounts: { [TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
}

async function openList(): Promise<Opened> {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: TOKEN });
  desktop.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  desktop.answer("list_jobs", () => []);
  desktop.answer("notify_frontend_ready", () => null);
  const opened = await pages.open("/meetings", { desktop });
  opened.page.setDefaultTimeout(15_000);
  await opened.page.getByRole("heading", { name: "Mes échanges" }).waitFor();
  return opened;
}

const at = (hoursAgo: number) => new Date(Date.now() - hoursAgo * 3_600_000).toISOString();

beforeEach(async () => {
  await standIn([]);
});

it.each(["reader", "editor"])("a meeting shared with the user as %s offers no \"Supprimer\"; the user's own meeting does", async (role) => {
  await standIn(
    [{ id: "own-1", title: "Mon point", user_id: "1", created_at: at(1), transcript_status: "completed" }],
    [{ id: "sh-1", title: "Revue de Paul", user_id: "9", owner_id: "9", owner_name: "Paul Martin", is_shared: true, created_at: at(2), transcript_status: "completed", permissions: { role } }],
  );
  const { page } = await openList();
  const shared = page.locator('[data-meeting-id="sh-1"]');
  await shared.getByText("Par Paul Martin").waitFor();
  expect(await shared.getByRole("button", { name: "Re-partager" }).count()).toBe(1);
  expect(await shared.getByRole("button", { name: "Supprimer" }).count()).toBe(0);
  expect(await page.locator('[data-meeting-id="own-1"]').getByRole("button", { name: "Supprimer" }).count()).toBe(1);
});
