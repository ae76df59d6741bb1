import { describe, expect, it } from "vitest";

import {
  buildForest,
  creationBody,
  directChildCount,
  editBody,
  inheritedLook,
  isBrandColor,
  logoProblem,
  minutesText,
  moveDecision,
  nameProblem,
  searchForest,
  shownRows,
  treeTexts,
  type OrgTreeNode,
} from "../../org-admin/orgTree";

// A root with two children and a grandchild; a node whose parent is not in
// the answer; two nodes that are each other's parent, one with a child.
const fixture: OrgTreeNode[] = [
  { id: "g", name: "Gamma", organization_code: "GRAND-7", parent_organization_id: "a", depth: 2 },
  { id: "b", name: "Beta", organization_code: "B2", parent_organization_id: "r", depth: 1 },
  { id: "r", name: "Racine Groupe", organization_code: "ROOT", parent_organization_id: null, depth: 0, logo_url: "/root.png", brand_color: "#112233" },
  { id: "a", name: "Alpha", organization_code: "A1", parent_organization_id: "r", depth: 1 },
  { id: "x", name: "Xylo", organization_code: "X9", parent_organization_id: "missing", depth: 3 },
  { id: "c1", name: "Cycle Un", parent_organization_id: "c2", depth: 1 },
  { id: "c2", name: "Cycle Deux", parent_organization_id: "c1", depth: 1 },
  { id: "d", name: "Delta", parent_organization_id: "c1", depth: 2 },
];
const forest = buildForest(fixture);
const ids = (nodes: readonly OrgTreeNode[]) => nodes.map((node) => node.id);
const sorted = (values: Iterable<string>) => [...values].sort();

describe("the tree's assembly", () => {
  it("draws the node of depth 0 first, then a missing parent's child and both nodes of a cycle as roots", () => {
    expect(ids(forest.roots)).toEqual(["r", "c2", "c1", "x"]);
    expect(forest.mainRootId).toBe("r");
  });

  it("puts the others under their parent, by name, at their drawn level", () => {
    expect(ids(forest.children.get("r") ?? [])).toEqual(["a", "b"]);
    expect(ids(forest.children.get("c1") ?? [])).toEqual(["d"]);
    expect(forest.children.has("c2")).toBe(false);
    expect(Object.fromEntries(forest.level)).toEqual({ r: 0, a: 1, b: 1, g: 2, x: 0, c1: 0, c2: 0, d: 1 });
    expect([directChildCount(forest, "r"), directChildCount(forest, "g")]).toEqual([2, 0]);
  });

  it("lists every node once, depth first, in the list view's order", () => {
    const rows = shownRows(forest, searchForest(forest, "").shown);
    expect(rows.map(({ node, level }) => `${node.id}:${String(level)}`)).toEqual(["r:0", "a:1", "g:2", "b:1", "c2:0", "c1:0", "d:1", "x:0"]);
  });
});

describe("the search", () => {
  it.each<[string, string[], string[]]>([
    ["", ["a", "b", "c1", "c2", "d", "g", "r", "x"], []],
    ["grand-7", ["a", "g", "r"], ["g"]],
    ["  GAMMA ", ["a", "g", "r"], ["g"]],
    ["a1", ["a", "r"], ["a"]],
    ["cycle", ["c1", "c2"], ["c1", "c2"]],
    ["delta", ["c1", "d"], ["d"]],
    ["xylo", ["x"], ["x"]],
    ["rien du tout", [], []],
  ])("%j shows %j and matches %j", (text, shown, matches) => {
    const found = searchForest(forest, text);
    expect(sorted(found.shown)).toEqual(shown);
    expect(sorted(found.matches)).toEqual(matches);
  });

  it("shows the grandchild's chain in order in the list", () => {
    expect(shownRows(forest, searchForest(forest, "GRAND").shown).map(({ node }) => node.id)).toEqual(["r", "a", "g"]);
  });
});

describe("the move rule", () => {
  it.each<[string, string, string, string]>([
    ["on itself", "a", "a", "nothing"],
    ["on its current parent", "g", "a", "nothing"],
    ["on a node that is not in the tree", "a", "zz", "nothing"],
    ["on its own child", "a", "g", "refuse"],
    ["the root on its grandchild", "r", "g", "refuse"],
    ["onto its partner on a cycle, its recorded parent", "c1", "c2", "nothing"],
    ["a cycle's node on its own child", "c1", "d", "refuse"],
    ["a cycle's node on the other's child", "c2", "d", "refuse"],
    ["on a cousin", "g", "b", "ask"],
    ["on a missing parent's child", "d", "x", "ask"],
    ["a child onto the root's other child", "b", "a", "ask"],
  ])("a drop %s (%s onto %s) does %s", (_case, node, target, decision) => {
    expect(moveDecision(forest.byId, node, target)).toBe(decision);
  });
});

describe("the inherited look", () => {
  const chain = (length: number, top: Partial<OrgTreeNode>): Map<string, OrgTreeNode> =>
    new Map(
      Array.from({ length }, (_, index): [string, OrgTreeNode] => [
        `n${String(index)}`,
        { id: `n${String(index)}`, name: `N${String(index)}`, parent_organization_id: index === 0 ? null : `n${String(index - 1)}`, depth: index, ...(index === 0 ? top : {}) },
      ]),
    );

  it.each<[string, Map<string, OrgTreeNode>, string, { logoUrl: string | null; brandColor: string | null }]>([
    ["its own", new Map([["r", fixture[2] as OrgTreeNode]]), "r", { logoUrl: "/root.png", brandColor: "#112233" }],
    ["an ancestor three up", chain(4, { logo_url: "/top.png", brand_color: "#abcdef" }), "n3", { logoUrl: "/top.png", brandColor: "#abcdef" }],
    ["an ancestor ten up", chain(11, { logo_url: "/top.png" }), "n10", { logoUrl: "/top.png", brandColor: null }],
    ["nothing eleven up", chain(12, { logo_url: "/top.png", brand_color: "#abcdef" }), "n11", { logoUrl: null, brandColor: null }],
    ["none anywhere (the theme's colour)", chain(3, {}), "n2", { logoUrl: null, brandColor: null }],
    ["none on a cycle", forest.byId as Map<string, OrgTreeNode>, "d", { logoUrl: null, brandColor: null }],
  ])("takes %s", (_case, byId, id, look) => {
    expect(inheritedLook(byId, id)).toEqual(look);
  });
});

describe("creation and edit", () => {
  it.each<[string, boolean]>([
    ["#3b82f6", true],
    ["#ABCDEF", true],
    [" #abcdef ", true],
    ["#abcde", false],
    ["#abcdefa", false],
    ["abcdef", false],
    ["#ghijkl", false],
    ["", false],
  ])("the colour %j counts: %s", (value, valid) => {
    expect(isBrandColor(value)).toBe(valid);
  });

  it.each<[string, string | null]>([
    ["", treeTexts.nameTooShort],
    [" a  ", treeTexts.nameTooShort],
    ["ab", null],
    ["x".repeat(100), null],
    ["x".repeat(101), treeTexts.nameTooLong],
  ])("the name %j gives %j", (name, problem) => {
    expect(nameProblem(name)).toBe(problem);
  });

  it.each<[string, string, string, Record<string, string>]>([
    ["  Ventes Sud ", "  ", "#abcde", { name: "Ventes Sud" }],
    ["Ventes", " Équipe du sud ", "#10b981", { name: "Ventes", description: "Équipe du sud", brand_color: "#10b981" }],
    ["Ventes", "", "", { name: "Ventes" }],
  ])("creation of %j, %j, %j sends %j", (name, description, color, body) => {
    expect(creationBody(name, description, color)).toEqual(body);
  });

  it.each<[string, string, { name: string; brand_color: string | null }]>([
    [" Nord ", "#ef4444", { name: "Nord", brand_color: "#ef4444" }],
    ["Nord", "", { name: "Nord", brand_color: null }],
    ["Nord", "#12345", { name: "Nord", brand_color: null }],
  ])("an edit of %j with %j sends %j", (name, color, body) => {
    expect(editBody(name, color)).toEqual(body);
  });

  it.each<[string, number, string | null]>([
    ["image/png", 5 * 1024 * 1024, null],
    ["image/png", 5 * 1024 * 1024 + 1, treeTexts.tooLarge],
    ["application/pdf", 10, treeTexts.notImage],
  ])("a logo of type %s and %i bytes gives %j", (type, size, problem) => {
    expect(logoProblem({ type, size })).toBe(problem);
  });
});

describe("texts", () => {
  it.each<[number, string]>([
    [0, "0 min"],
    [-5, "0 min"],
    [45, "45 min"],
    [60, "1h"],
    [125, "2h 5min"],
  ])("%i minutes read %j", (minutes, text) => {
    expect(minutesText(minutes)).toBe(text);
  });

  it.each<[number, string]>([
    [1, "⚠️ 1 sous-organisation deviendront racines après suppression de leur parent."],
    [3, "⚠️ 3 sous-organisations deviendront racines après suppression de leur parent."],
  ])("the deletion warning for %i", (count, text) => {
    expect(treeTexts.orphans(count)).toBe(text);
  });

  it("counts nodes and results", () => {
    expect(treeTexts.count(1) + treeTexts.results(2)).toBe("Hiérarchie — 1 nœud · 2 résultats");
    expect(treeTexts.count(8)).toBe("Hiérarchie — 8 nœuds");
  });
});
