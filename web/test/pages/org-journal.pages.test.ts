// The organisation's journal in Chromium against the stand-in
// (tests/support/page_routes_org_journal.py): the CSV export written through
// the program's save dialog with its formula guard, the pages of 50 that
// follow "has_more", and a role change without its new role.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import type { Opened } from "./harness";
import { arrangeOrgAdmin, openOrgArea, orgAdminDesktop, scopeOf } from "./orgAdminSession";
import { pageSuite } from "./suite";

const pages = pageSuite();

const ORGANISATIONS = [
  { id: "root", name: "Groupe Horizon" },
  { id: "sub", name: "Équipe Lyon", parent_organization_id: "root" },
];

// `count` invitations, newest first, an hour apart.
const invitations = (count: number, from = 0) =>
  Array.from({ length: count }, (_, i) => ({
    id: `ev-${from + i}`,
    created_at: new Date(Date.UTC(2026, 10, 30, 12) - (from + i) * 3_600_000).toISOString(),
    actor_user_id: "u1",
    actor_email: "ana@example.fr",
    actor_full_name: "Ana Lima",
    action: "member.invited",
    organization_name: "Équipe Lyon",
    target_type: "user",
    target_id: `user-${from + i}`,
    metadata: { email: `invite${from + i}@example.fr`, role: "membre" },
    ip_address: "10.0.0.1",
  }));

async function arrange(events: object[]): Promise<void> {
  await arrangeOrgAdmin(pages, scopeOf(["sub"]), ORGANISATIONS);
  await pages.world().standIn.post("/__org_journal/state", { events: { sub: events } });
}

const reads = () => pages.requests().filter((r) => r.method === "GET" && r.path === "/api/org/sub/audit-log");
const offsetOf = (query: string | undefined) => new URLSearchParams(query ?? "").get("offset") ?? "0";
const rows = (o: Opened) => o.page.locator(".org-activity__event");

beforeEach(async () => {
  await arrange(invitations(3));
});

it('exports the events shown: the mark, lines joined by CR LF, quoting, and an actor named "=cmd" written "\'=cmd"', async () => {
  const formula = {
    id: "ev-cmd",
    created_at: "2026-11-30T13:00:00Z",
    actor_user_id: "u9",
    actor_email: "mallory@example.fr",
    actor_full_name: "=cmd",
    action: "organization.updated",
    organization_name: "Équipe Lyon, Sud",
    target_type: "organization",
    target_id: "sub",
    metadata: { changes: ["name"] },
    ip_address: "10.0.0.9",
  };
  await arrange([formula, ...invitations(1)]);
  const desktop = new MockDesktop();
  desktop.answer("plugin:dialog|save", ({ options }) => `/home/claire/Documents/${(options as { defaultPath: string }).defaultPath}`);
  desktop.answer("plugin:fs|write_file", () => null);
  const opened = await openOrgArea(pages, "/org/sub/admin/audit", { desktop: orgAdminDesktop(desktop), audit: true });
  const { page } = opened;
  await page.getByText("=cmd", { exact: true }).waitFor();
  await page.getByRole("button", { name: "Exporter CSV" }).click();
  await expect.poll(() => desktop.callsOf("plugin:fs|write_file").length).toBe(1);

  const asked = desktop.callsOf("plugin:dialog|save");
  expect(asked).toHaveLength(1);
  const options = (asked[0]?.args as { options: { defaultPath: string; filters: unknown } }).options;
  expect(options.defaultPath).toMatch(/^vantrel-audit-\d{4}-\d\d-\d\d\.csv$/);
  expect(options.filters).toEqual([{ name: "Fichier CSV", extensions: ["csv"] }]);
  const { path, data } = desktop.callsOf("plugin:fs|write_file")[0]?.args as { path: string; data: string };
  expect(path).toBe(`/home/claire/Documents/${options.defaultPath}`);
  const bytes = Buffer.from(data, "base64");
  expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  const text = bytes.subarray(3).toString("utf8");
  // The lines are joined by CR LF, and no line feed or carriage return stands alone.
  expect(text.replaceAll("\r\n", "")).not.toMatch(/[\r\n]/);
  expect(text.split("\r\n")).toEqual([
    "created_at,actor_email,actor_full_name,action,organization_name,target_type,target_id,metadata",
    `2026-11-30T13:00:00Z,mallory@example.fr,'=cmd,organization.updated,"Équipe Lyon, Sud",organization,sub,"{""changes"":[""name""]}"`,
    `2026-11-30T12:00:00.000Z,ana@example.fr,Ana Lima,member.invited,Équipe Lyon,user,user-0,"{""email"":""invite0@example.fr"",""role"":""membre""}"`,
  ]);
  expect(await page.getByRole("alert").count()).toBe(0);
});

it("exports only the events the search leaves, and a cancelled dialog writes nothing", async () => {
  const desktop = new MockDesktop();
  let chosen: string | null = null;
  desktop.answer("plugin:dialog|save", () => chosen);
  desktop.answer("plugin:fs|write_file", () => null);
  const opened = await openOrgArea(pages, "/org/sub/admin/audit", { desktop: orgAdminDesktop(desktop) });
  const { page } = opened;
  await expect.poll(() => rows(opened).count()).toBe(3);
  await page.getByRole("searchbox", { name: "Rechercher (email, nom, type)…" }).fill("invite1@");
  await expect.poll(() => rows(opened).count()).toBe(1);
  const exportButton = page.getByRole("button", { name: "Exporter CSV" });
  await exportButton.click();
  await expect.poll(() => desktop.callsOf("plugin:dialog|save").length).toBe(1);
  expect(desktop.callsOf("plugin:fs|write_file")).toEqual([]);
  expect(await page.getByRole("alert").count()).toBe(0);

  chosen = "/tmp/journal.csv";
  await exportButton.click();
  await expect.poll(() => desktop.callsOf("plugin:fs|write_file").length).toBe(1);
  const { data } = desktop.callsOf("plugin:fs|write_file")[0]?.args as { data: string };
  const lines = Buffer.from(data, "base64").subarray(3).toString("utf8").split("\r\n");
  expect(lines.map((line) => line.split(",")[6])).toEqual(["target_id", "user-1"]);

  // A search that leaves nothing: nothing to export.
  await page.getByRole("searchbox", { name: "Rechercher (email, nom, type)…" }).fill("personne");
  await page.getByText("Aucun résultat pour ces filtres.").waitFor();
  expect(await exportButton.isDisabled()).toBe(true);
});

it('reads pages of 50 with their offset, and "Suivant →" stays on while the backend says there is more', async () => {
  await arrange(invitations(120));
  const opened = await openOrgArea(pages, "/org/sub/admin/audit");
  const { page } = opened;
  const pager = page.getByRole("navigation", { name: "Pages" });
  const next = pager.getByRole("button", { name: "Suivant →" });
  const previous = pager.getByRole("button", { name: "← Précédent" });
  await pager.getByText("Page 1 · 50 événements affichés").waitFor();
  expect(await rows(opened).count()).toBe(50);
  expect(await previous.isDisabled()).toBe(true);
  expect(await next.isDisabled()).toBe(false);

  await next.click();
  await pager.getByText("Page 2 · 50 événements affichés").waitFor();
  expect(await rows(opened).first().textContent()).toContain("invite50@example.fr");
  await next.click();
  await pager.getByText("Page 3 · 20 événements affichés").waitFor();
  expect(await rows(opened).count()).toBe(20);
  expect(await next.isDisabled()).toBe(true);
  expect(await previous.isDisabled()).toBe(false);
  expect(reads().map((r) => [new URLSearchParams(r.query ?? "").get("limit"), offsetOf(r.query)])).toEqual([
    ["50", "0"],
    ["50", "50"],
    ["50", "100"],
  ]);

  // A family chosen returns to page 1.
  await page.getByRole("button", { name: "Membres", exact: true }).click();
  await pager.getByText("Page 1 · 50 événements affichés").waitFor();
  const last = reads().at(-1);
  expect([offsetOf(last?.query), new URLSearchParams(last?.query ?? "").get("action")]).toEqual(["0", "member."]);
});

it.each([
  ["exactly 50 events and no more", 50],
  ["fewer than 50", 7],
])('%s: no pager and no "Suivant →"', async (_name, count) => {
  await arrange(invitations(count));
  const opened = await openOrgArea(pages, "/org/sub/admin/audit");
  await expect.poll(() => rows(opened).count()).toBe(count);
  expect(await opened.page.getByRole("navigation", { name: "Pages" }).count()).toBe(0);
  expect(await opened.page.getByRole("button", { name: "Suivant →" }).count()).toBe(0);
});

it('shows a role change without its new role as "admin → ?"', async () => {
  const changed = (id: string, metadata: object) => ({ ...invitations(1)[0], id, action: "member.role_changed", metadata });
  await arrange([changed("ev-a", { previous_role: "admin" }), changed("ev-b", { new_role: "admin" })]);
  const opened = await openOrgArea(pages, "/org/sub/admin/audit", { audit: true });
  await expect.poll(() => rows(opened).count()).toBe(2);
  expect(await rows(opened).locator(".org-activity__chip").allTextContents()).toEqual([" admin → ?", " ? → admin"]);
  expect(await rows(opened).first().textContent()).toContain("Ana Lima — Rôle modifié admin → ?");
});
