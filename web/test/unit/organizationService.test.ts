import { afterEach, beforeEach, expect, it, vi } from "vitest";

import {
  buildOrgAncestors,
  createOrganizationService,
  getOrgDescendants,
  getOrganizationLogoUrl,
  indexAdminOrgChildren,
  treeNodeToOrganization,
  type OrgTreeNode,
} from "../../data/organizationService";
import { createFolderService } from "../../data/folderService";
import { createBackendApi } from "../../shell/backendApi";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";

beforeEach(() => {
  installMockBridge();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => removeMockBridge());

const BASE = "https://backend.test";

// The real REST client over a stand-in transport that logs "METHOD path body".
function backend(status = 200, reply: unknown = {}) {
  const log: string[] = [];
  const forms: FormData[] = [];
  const api = createBackendApi(BASE, { token: () => "jeton", tryRefresh: () => Promise.resolve(false), verify: () => Promise.resolve(true) }, (url, init) => {
    const body = init.body instanceof FormData ? "form" : typeof init.body === "string" ? init.body : "";
    if (init.body instanceof FormData) forms.push(init.body);
    log.push(`${init.method ?? "GET"} ${url.slice(BASE.length)}${body === "" ? "" : ` ${body}`}`);
    return Promise.resolve(new Response(JSON.stringify(reply), { status, headers: { "content-type": "application/json" } }));
  });
  return { api, log, forms };
}

it("sends each organisation call where the backend expects it", async () => {
  const { api, log, forms } = backend();
  const orgs = createOrganizationService(api);
  await orgs.createOrganization({ name: "Acme", description: "" });
  await orgs.getCrossOrgMembers();
  await orgs.getCrossOrgMembers(7);
  await orgs.setOrgQuotaAdmin("o/1", 600, null);
  await orgs.updateOrganization("o1", { name: "Acme 2", description: "Siège" });
  await orgs.addMemberToOrganization("o1", "u1");
  await orgs.removeMemberFromOrganization("o1", "u1");
  await orgs.shareMeetingWithOrganization("m1", "o1", { can_export: false });
  await orgs.assignTemplateToOrganization("o1", "t1");
  expect(log).toEqual([
    "POST /api/organizations form",
    "GET /api/admin/organizations/members-cross-org?days=30",
    "GET /api/admin/organizations/members-cross-org?days=7",
    'PATCH /api/admin/organizations/o%2F1/quota {"monthly_minutes_included":600,"notes":null}',
    "PUT /api/organizations/o1 form",
    'POST /api/organizations/o1/members {"user_id":"u1"}',
    "DELETE /api/organizations/o1/members/u1",
    'POST /api/meetings/m1/share-organization {"organization_id":"o1","permissions":{"can_export":false}}',
    'POST /api/organizations/o1/templates {"template_id":"t1"}',
  ]);
  expect([...(forms[0] as FormData).keys()]).toEqual(["name"]);
  expect([...(forms[1] as FormData).entries()]).toEqual([
    ["name", "Acme 2"],
    ["description", "Siège"],
  ]);
});

it("passes the backend's refusal on", async () => {
  const { api } = backend(403, { detail: "Interdit" });
  await expect(createOrganizationService(api).getOrganizationMembers("o1")).rejects.toThrow();
});

it.each([
  [null, null],
  ["", null],
  ["https://api.vantrel.app/logo.png", "https://api.vantrel.app/logo.png"],
  ["https://connect.vantrel.app/logo.png", "https://connect.vantrel.app/logo.png"],
  // A logo on another site is not shown.
  ["https://cdn.example.fr/logo.png", null],
  ["http://cdn.example.fr/logo.png", null],
  ["http://vantrel.app/logo.png", null],
  ["/media/logo.png", "https://vantrel.app/media/logo.png"],
  ["media/logo.png", "https://vantrel.app/media/logo.png"],
  ["//media/logo.png", "https://vantrel.app/media/logo.png"],
])("logo %j is %j", (url, address) => {
  expect(getOrganizationLogoUrl(url)).toBe(address);
  expect(getOrganizationLogoUrl(url, "https://vantrel.app/")).toBe(address);
});

const node = (id: string, name: string, parent: string | null, depth: number): OrgTreeNode => ({ id, name, parent_organization_id: parent, depth });
const TREE = [
  node("root", "Racine", null, 0),
  node("z", "Zèbre", "root", 1),
  node("e2", "Étoile", "root", 1),
  node("a", "Abeille", "root", 1),
  node("e1", "ecole", "root", 1),
  node("g1", "Alpha", "z", 2),
  node("g2", "Été", "a", 2),
  node("g0", "élan", "e2", 2),
  node("gg", "Aaa", "g2", 3),
];

it("indexes children in French order and leaves roots out", () => {
  const index = indexAdminOrgChildren(TREE);
  expect([...index.keys()].sort()).toEqual(["a", "e2", "g2", "root", "z"]);
  expect(index.get("root")?.map((n) => n.name)).toEqual(["Abeille", "ecole", "Étoile", "Zèbre"]);
});

it("lists descendants by depth, then by name in French order", () => {
  expect(getOrgDescendants("root", indexAdminOrgChildren(TREE)).map((n) => n.name)).toEqual(["Abeille", "ecole", "Étoile", "Zèbre", "Alpha", "élan", "Été", "Aaa"]);
  expect(getOrgDescendants("gg", indexAdminOrgChildren(TREE))).toEqual([]);
});

it("lists each descendant once when the children hold a cycle", () => {
  const looped = [node("a", "A", "b", 1), node("b", "B", "a", 2)];
  expect(getOrgDescendants("a", indexAdminOrgChildren(looped)).map((n) => n.id)).toEqual(["b"]);
});

it.each([
  ["a deep node", TREE, "gg", ["root", "a", "g2"]],
  ["a root", TREE, "root", []],
  ["a missing parent", [node("x", "X", "gone", 1), node("y", "Y", "x", 2)], "y", ["x"]],
  ["a two-node cycle", [node("a", "A", "b", 1), node("b", "B", "a", 1)], "a", ["b"]],
  ["a node its own parent", [node("a", "A", "a", 1)], "a", []],
])("ancestors of %s", (_name, nodes, id, chain) => {
  expect(buildOrgAncestors(id, new Map(nodes.map((n) => [n.id, n]))).map((n) => n.id)).toEqual(chain);
});

it("makes an organisation of a tree node", () => {
  const now = () => new Date("2026-01-02T03:04:05.000Z");
  expect(treeNodeToOrganization({ ...node("o", "Org", null, 0), meeting_count_30d: 4, member_count: 3 }, now)).toMatchObject({
    id: "o",
    organization_code: "",
    created_at: "2026-01-02T03:04:05.000Z",
    updated_at: "2026-01-02T03:04:05.000Z",
    meeting_count: 4,
    member_count: 3,
  });
  expect(treeNodeToOrganization({ ...node("o", "Org", null, 0), organization_code: "ACM", created_at: "2025-05-05T00:00:00Z" }, now)).toMatchObject({
    organization_code: "ACM",
    created_at: "2025-05-05T00:00:00Z",
    updated_at: "2025-05-05T00:00:00Z",
  });
});

it('leaves a blank description out of a new folder and sends an emptied one as "" on update', async () => {
  const { api, log } = backend();
  const folders = createFolderService(api);
  const form = { name: "  Projet  ", description: "   ", color: "#3b82f6", icon: "star" };
  await folders.createFolder(form, null);
  await folders.createFolder({ ...form, description: " Note " }, "p1");
  await folders.updateFolder("f1", form);
  await folders.shareFolder("f1", "ABC123", "reader", true);
  await folders.shareFolder("f1", "ABC123", "admin");
  expect(log).toEqual([
    'POST /api/folders {"name":"Projet","color":"#3b82f6","icon":"star","parent_id":null}',
    'POST /api/folders {"name":"Projet","description":"Note","color":"#3b82f6","icon":"star","parent_id":"p1"}',
    'PUT /api/folders/f1 {"name":"Projet","description":"","color":"#3b82f6","icon":"star"}',
    'POST /api/folders/f1/share {"share_id":"ABC123","role":"reader","auto_share_new_meetings":true}',
    'POST /api/folders/f1/share {"share_id":"ABC123","role":"admin"}',
  ]);
});

it.each([
  [{ folders: [{ id: "a" }] }, ["a"]],
  [[{ id: "b" }], ["b"]],
  [{ other: 1 }, []],
])("reads the folder list from %j", async (reply, listed) => {
  const { api } = backend(200, reply);
  expect((await createFolderService(api).getFolders()).map((folder) => folder.id)).toEqual(listed);
});
