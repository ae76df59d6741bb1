import { describe, expect, it } from "vitest";

import {
  assembleOrgForest,
  memberCandidates,
  descendantRows,
  filterMemberships,
  forestAncestors,
  formatActivityAge,
  formatOrgMinutes,
  logoProblem,
  parseQuotaHours,
  quotaHoursField,
  searchKept,
  topConsumers,
  usageBar,
  visibleOrgRows,
} from "../../admin/organizations/organizations";
import { candidatesEmptyText, candidatesFootText, meetings30dText, orgCountText } from "../../admin/organizations/texts";
import { readOrganizationProfile, type OrganizationsAdmin } from "../../admin/organizations/organizationsService";
import type { CrossOrgMembership, OrgTreeNode } from "../../data/organizationService";
import { refused } from "./support/refusals";

// A root with two children and a deep grandchild; a node whose parent is
// not in the answer; two nodes that are each other's parent, one with a
// child of its own.
const fixture: OrgTreeNode[] = [
  { id: "deep", name: "Équipe Nord", organization_code: "NORD-42", description: "Terrain", parent_organization_id: "a", depth: 2 },
  { id: "b", name: "Bureau Est", organization_code: "EST", parent_organization_id: "r", depth: 1 },
  { id: "r", name: "Groupe", organization_code: "ROOT", parent_organization_id: null, depth: 0 },
  { id: "a", name: "Agence Ouest", organization_code: "OUEST", parent_organization_id: "r", depth: 1 },
  { id: "lost", name: "Orpheline", parent_organization_id: "gone", depth: 3 },
  { id: "c1", name: "Cycle Un", parent_organization_id: "c2", depth: 1 },
  { id: "c2", name: "Cycle Deux", parent_organization_id: "c1", depth: 1 },
  { id: "under", name: "Sous Cycle", parent_organization_id: "c1", depth: 2 },
];
const forest = assembleOrgForest(fixture);
const ids = (nodes: readonly { id: string }[]) => nodes.map((node) => node.id);

describe("the explorer's tree", () => {
  it("makes roots of the nodes without parent, with a missing parent and on a cycle, by French name", () => {
    expect(ids(forest.roots)).toEqual(["c2", "c1", "r", "lost"]);
    expect(orgCountText(forest.byId.size, forest.roots.length)).toBe("8 nœuds · 4 racine(s)");
  });

  it("puts every other node once under its parent, at its depth in the forest", () => {
    expect(ids(forest.children.get("r") ?? [])).toEqual(["a", "b"]);
    expect(ids(forest.children.get("c1") ?? [])).toEqual(["under"]);
    expect(forest.children.has("c2")).toBe(false);
    expect(Object.fromEntries(forest.depthOf)).toEqual({ r: 0, a: 1, b: 1, deep: 2, lost: 0, c1: 0, c2: 0, under: 1 });
    expect(ids(forestAncestors(forest, "deep"))).toEqual(["r", "a"]);
    expect(forestAncestors(forest, "c1")).toEqual([]);
  });

  it.each([
    ["no search, roots expanded", new Set(["r", "c1"]), "", ["c2", "c1", "under", "r", "a", "b", "lost"]],
    ["no search, one branch open", new Set(["r", "a"]), "", ["c2", "c1", "r", "a", "deep", "b", "lost"]],
    ["a deep code, its ancestors all expanded", new Set<string>(), "nord-42", ["r", "a", "deep"]],
    ["a description", new Set<string>(), "terrain", ["r", "a", "deep"]],
    ["a node below a cycle", new Set<string>(), "sous", ["c1", "under"]],
    ["a node of a cycle alone", new Set<string>(), "cycle deux", ["c2"]],
    ["nothing", new Set(["r"]), "zzz", []],
  ])("rows shown: %s", (_case, expanded, search, expected) => {
    expect(ids(visibleOrgRows(forest, expanded, search).map((row) => row.node))).toEqual(expected);
  });

  it("shows a search's kept nodes expanded, with children only where kept ones are below", () => {
    const rows = visibleOrgRows(forest, new Set(), "NORD");
    expect(rows.map(({ node, depth, hasChildren, expanded }) => [node.id, depth, hasChildren, expanded])).toEqual([
      ["r", 0, true, true],
      ["a", 1, true, true],
      ["deep", 2, false, true],
    ]);
    expect([...searchKept(forest, "ouest")].sort()).toEqual(["a", "r"]);
  });

  it("lists a node's descendants in tree order with their level below it", () => {
    expect(descendantRows(forest, "r").map(({ node, level }) => [node.id, level])).toEqual([
      ["a", 1],
      ["deep", 2],
      ["b", 1],
    ]);
    expect(descendantRows(forest, "c2")).toEqual([]);
  });
});

describe("the allowance's hours", () => {
  it.each([
    ["2,5", 150],
    ["2.5", 150],
    [" 10 ", 600],
    ["0", 0],
    ["0,25", 15],
    ["100000", 6_000_000],
    ["", null],
    ["-1", null],
    ["100001", null],
    ["abc", null],
    ["2,5,1", null],
    ["1e3", null],
    ["Infinity", null],
  ])("%j -> %j minutes", (typed, minutes) => {
    expect(parseQuotaHours(typed)).toBe(minutes);
  });

  it.each([
    [0, ""],
    [150, "2,5"],
    [600, "10"],
    [100, "1,7"],
  ])("%i stored minutes prefill %j", (minutes, field) => {
    expect(quotaHoursField(minutes)).toBe(field);
    if (field !== "") expect(parseQuotaHours(field)).toBe(Math.round(Number(field.replace(",", ".")) * 60));
  });
});

describe("the texts", () => {
  it.each([
    [0, "0 min"],
    [-5, "0 min"],
    [45, "45 min"],
    [120, "2h"],
    [135, "2h 15min"],
  ])("%i minutes read %j in the explorer and the consumption tab", (minutes, shown) => {
    expect(formatOrgMinutes(minutes)).toBe(shown);
  });

  const now = Date.parse("2026-12-16T12:00:00Z");
  it.each([
    ["2026-12-16T11:59:50Z", "il y a 1 min"],
    ["2026-12-16T11:20:00Z", "il y a 40 min"],
    ["2026-12-16T09:00:00Z", "il y a 3h"],
    ["2026-12-13T12:00:00Z", "il y a 3j"],
    ["2026-10-01T12:00:00Z", "1 oct. 2026"],
  ])("activity at %s: %j", (at, text) => {
    expect(formatActivityAge(at, now)).toBe(text);
  });

  it.each([
    [0, "0 réunions (30j)"],
    [1, "1 réunion (30j)"],
    [2, "2 réunions (30j)"],
  ])("card meetings %i: %j", (count, text) => {
    expect(meetings30dText(count)).toBe(text);
  });

  it.each([
    [0, 100, 0, "green"],
    [50, 100, 50, "green"],
    [51, 100, 51, "amber"],
    [81, 100, 81, "red"],
    [0, 0, 0, "green"],
  ])("usage %i of %i: width %i, %s", (minutes, largest, width, tone) => {
    expect(usageBar(minutes, largest)).toEqual({ width, tone });
  });
});

describe("the side panel and the logo file", () => {
  it("ranks the ten largest consumers above zero", () => {
    const many = Array.from({ length: 12 }, (_, index): OrgTreeNode => ({ id: `o${index}`, name: `Org ${index}`, depth: 0, minutes_30d: index }));
    expect(ids(topConsumers(many))).toEqual(["o11", "o10", "o9", "o8", "o7", "o6", "o5", "o4", "o3", "o2"]);
  });

  it("shows the first 50 memberships and how many more; a filter at most 100 matches", () => {
    const rows = Array.from({ length: 130 }, (_, index): CrossOrgMembership => ({
      user_id: `u${index}`,
      email: `user${index}@example.com`,
      organization_id: "o",
      organization_name: index % 2 ? "Mairie" : "Agence",
      role: "member",
    }));
    const all = filterMemberships(rows, "");
    expect([all.shown.length, all.more]).toEqual([50, 80]);
    const filtered = filterMemberships(rows, "MAIRIE");
    expect([filtered.shown.length, filtered.more]).toEqual([65, 0]);
    expect(filterMemberships(rows, "example").shown).toHaveLength(100);
  });

  it.each([
    [{ type: "image/png", size: 5 * 1024 * 1024 }, null],
    [{ type: "image/png", size: 5 * 1024 * 1024 + 1 }, "trop"],
    [{ type: "application/pdf", size: 10 }, "Le fichier doit être une image"],
  ])("logo file %j: %j", (file, problem) => {
    expect(logoProblem(file, "trop")).toBe(problem);
  });
});

describe("the record page's read", () => {
  const notFound = () => refused(404, { detail: "Not Found" });
  function fakeAdmin(failing: readonly string[]): OrganizationsAdmin {
    const answer = <T>(name: string, value: T) => (failing.includes(name) ? notFound() : Promise.resolve(value));
    const orgs = {
      getAllOrganizationsTree: () => answer("tree", { nodes: fixture }),
      getOrganizationMembers: () => answer("members", [{ id: "m1", user_id: "u1", role: "admin" }]),
      getOrganizationMeetings: () => answer("meetings", []),
      getOrganizationTemplates: () => answer("assigned", [{ template_id: "t1" }]),
      getOrgQuotaAdmin: () => answer("quota", { summary: { has_quota: false, inherited: false, minutes_used: 0, monthly_minutes_included: 0, percent_used: 0 } }),
    } as unknown as OrganizationsAdmin["orgs"];
    return { orgs, platformTemplates: () => answer("templates", [{ id: "t1", name: "CR" }]), allUsers: () => answer("users", []) } as unknown as OrganizationsAdmin;
  }

  it.each([
    ["an id the tree holds", "a", [], "ready"],
    ["an id the tree does not hold, its members refused", "nope", ["members", "meetings", "assigned", "quota"], "missing"],
    ["a refused tree", "a", ["tree"], "failed"],
    ["refused members", "a", ["members"], "failed"],
    ["a refused allowance only", "a", ["quota"], "ready"],
  ])("%s: %s", async (_case, id, failing, state) => {
    const read = await readOrganizationProfile(fakeAdmin(failing), id);
    expect(read.state).toBe(state);
    if (read.state === "ready") {
      expect([...read.profile.assigned]).toEqual(["t1"]);
      expect(read.profile.quota === null).toBe(failing.includes("quota"));
    }
  });
});

describe("the member candidates", () => {
  const users = Array.from({ length: 8 }, (_, index) => ({ id: index < 4 ? index : `u${index}`, email: `user${index}@example.com`, full_name: index % 2 ? `Ana ${index}` : null }));
  it.each([
    ["no search", "", 10, [1, 2, "u4", "u5", "u6", "u7"]],
    ["a capped list", "", 3, [1, 2, "u4"]],
    ["a name, any case", "ANA", 10, [1, "u5", "u7"]],
    ["an e-mail", "user6@", 10, ["u6"]],
    ["nobody", "zoé", 10, []],
  ])("%s", (_case, search, cap, expected) => {
    expect(memberCandidates(users, new Set(["0", "3"]), search, cap).map((user) => user.id)).toEqual(expected);
  });

  it.each([
    [0, "", "Chargement des utilisateurs..."],
    [0, "ana", "Chargement des utilisateurs..."],
    [12, "ana", "Aucun utilisateur trouvé"],
    [12, " ", "Tous les utilisateurs sont déjà membres"],
  ])("%i users loaded, search %j: %j", (loaded, search, text) => {
    expect(candidatesEmptyText(loaded, search)).toBe(text);
  });

  it.each([
    [500, "Utilisez la recherche pour trouver des utilisateurs spécifiques"],
    [501, "501 utilisateurs chargés. Utilisez la recherche pour trouver quelqu'un."],
  ])("%i users: %j", (loaded, text) => {
    expect(candidatesFootText(loaded)).toBe(text);
  });
});
