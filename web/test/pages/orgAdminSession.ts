// Opening the organisation administration as an organisation's
// administrator: the stand-in's users carry an "admin_scope" (page_routes.py
// state) that the area's routes check (tests/support/page_routes_org_admin.py
// and page_routes_org_journal.py), and the desktop holds that user's session.

import { MockDesktop } from "../mock-bridge/desktop";
import type { Opened } from "./harness";
import type { OpenOptions, PageSuite } from "./suite";

export const ORG_ADMIN_TOKEN = "t-claire";
export const ORG_ADMIN = { id: 7, email: "claire@example.fr", is_admin: false };

export interface Scope {
  is_super_admin: boolean;
  org_ids: string[];
  entry_org_id: string | null;
}

export const scopeOf = (org_ids: string[], is_super_admin = false): Scope => ({ is_super_admin, org_ids, entry_org_id: null });

// The user with `scope`, their profile, and the area's organisations;
// `state` adds to the stand-in's state (its stream tokens, say).
export async function arrangeOrgAdmin(pages: PageSuite, scope: Scope, organisations: object[], state: object = {}): Promise<void> {
  const { standIn } = pages.world();
  await standIn.reset();
  const user = { ...ORG_ADMIN, admin_scope: scope };
  // The stand-in's refresh answers "<token>.refreshed": the same account.
  await standIn.setState({ ...state, users: { [ORG_ADMIN_TOKEN]: user, [`${ORG_ADMIN_TOKEN}.refreshed`]: user } });
  await standIn.post("/__profile/state", {
    accounts: { [ORG_ADMIN_TOKEN]: { profile: { id: ORG_ADMIN.id, email: ORG_ADMIN.email, full_name: "Claire Dupont" }, share_id: "CLA123", contacts: [] } },
  });
  await standIn.post("/__org_admin/state", { organizations: organisations });
}

export function orgAdminDesktop(desktop: MockDesktop = new MockDesktop()): MockDesktop {
  desktop.keepCredentials({ auth_token: ORG_ADMIN_TOKEN });
  desktop.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  desktop.answer("list_jobs", () => []);
  desktop.answer("notify_frontend_ready", () => null);
  return desktop;
}

// Opens `path` of the area and waits for its frame ("Mode Admin").
export async function openOrgArea(pages: PageSuite, path: string, options: OpenOptions = {}): Promise<Opened> {
  const opened = await pages.open(path, { desktop: orgAdminDesktop(), ...options });
  opened.page.setDefaultTimeout(8_000);
  await opened.page.getByText("Mode Admin").waitFor();
  return opened;
}
