// Opening the back office as an administrator: the page's settings file
// names the account (the test serves its own copy of that one file; the
// shipped one names nobody), and the stand-in's back-office routes
// (tests/support/page_routes_admin.py) answer for a bearer whose user is an
// administrator there, and refuse every other with 403.

import { MockDesktop } from "../mock-bridge/desktop";
import { newContext, watch, type Opened, type Scheme } from "./harness";
import type { PageSuite } from "./suite";

export const ADMIN = { id: 9001, email: "alice.admin@example.com", is_admin: true };
export const ADMIN_TOKEN = "t-alice-admin";

export interface AdminArrangement {
  users?: number;
  named?: object[];
  recordings?: object[];
  backendAdmin?: boolean;
  refusal?: object;
  // The operators' tabs' state (POST /__admin/operations).
  operations?: object;
}

export async function arrangeAdmin(pages: PageSuite, options: AdminArrangement = {}): Promise<void> {
  const standIn = pages.world().standIn;
  await standIn.reset();
  // The stand-in's refresh answers "<token>.refreshed": the same account.
  const user = { ...ADMIN, is_admin: options.backendAdmin ?? true };
  await standIn.setState({ users: { [ADMIN_TOKEN]: user, [`${ADMIN_TOKEN}.refreshed`]: user }, sse_tokens: ["sse-alice"] });
  await standIn.post("/__profile/state", {
    accounts: { [ADMIN_TOKEN]: { profile: { id: ADMIN.id, email: ADMIN.email, full_name: "Alice Martin" }, share_id: "ALI123", contacts: [] } },
  });
  await standIn.post("/__admin/state", { users: options.users ?? 3, named: options.named ?? [], recordings: options.recordings ?? [], ...(options.refusal ? { refusal: options.refusal } : {}) });
  await standIn.post("/__admin/operations", options.operations ?? {});
}

function desktop(): MockDesktop {
  const shell = new MockDesktop();
  shell.keepCredentials({ auth_token: ADMIN_TOKEN });
  shell.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  shell.answer("list_jobs", () => []);
  shell.answer("notify_frontend_ready", () => null);
  return shell;
}

// Opens `path` with the page's settings file naming the administrator.
export async function openAsAdministrator(pages: PageSuite, path: string, options: { clock?: boolean; audit?: boolean; scheme?: Scheme; theme?: string } = {}): Promise<Opened> {
  const world = pages.world();
  const { context, desktop: shell } = await newContext(world, { desktop: desktop(), scheme: options.scheme, theme: options.theme });
  await context.route(`${world.assetsUrl}/settings.json`, (route) => route.fulfill({ json: { administratorEmails: ` ${ADMIN.email.toUpperCase()} , bob@example.com` } }));
  const page = await context.newPage();
  const opened = await watch(page, context, shell);
  if (options.clock) await page.clock.install();
  await page.goto(world.assetsUrl + path);
  return pages.adopt(opened, options.audit);
}
