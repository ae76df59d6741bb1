import { describe, expect, it } from "vitest";

import { buildForest, searchForest, type OrgTreeNode } from "../../org-admin/orgTree";
import { CARD_HEIGHT, cardWidth, chartLayout, CONNECTOR, LEVEL_STEP, meets, rowWindow } from "../../org-admin/orgTreeLayout";

// A root with two children, the first with two of its own; a second tree
// whose parent is not in the answer; two nodes that are each other's parent.
const nodes: OrgTreeNode[] = [
  { id: "r", name: "Racine", parent_organization_id: null, depth: 0 },
  { id: "a", name: "Alpha", parent_organization_id: "r", depth: 1 },
  { id: "b", name: "Beta", parent_organization_id: "r", depth: 1 },
  { id: "a1", name: "Alpha Un", parent_organization_id: "a", depth: 2 },
  { id: "a2", name: "Alpha Deux", parent_organization_id: "a", depth: 2 },
  { id: "x", name: "Xylo", parent_organization_id: "missing", depth: 3 },
  { id: "c1", name: "Cycle Un", parent_organization_id: "c2", depth: 1 },
  { id: "c2", name: "Cycle Deux", parent_organization_id: "c1", depth: 1 },
];
const forest = buildForest(nodes);
const WIDTH = 180;
// A card's slot: the card and 8 px each side.
const SLOT = WIDTH + 16;

describe("the chart's placement", () => {
  const layout = chartLayout(forest, searchForest(forest, "").shown, WIDTH);
  const at = (id: string) => layout.cards.find((card) => card.node.id === id);
  const centre = (id: string) => (at(id)?.x ?? Number.NaN) + WIDTH / 2;

  it("places every shown node once, in reading order, a level a row", () => {
    expect(layout.cards.map((card) => [card.node.id, card.level, card.position])).toEqual([
      ["r", 0, 0],
      ["a", 1, 0],
      ["a2", 2, 0],
      ["a1", 2, 1],
      ["b", 1, 1],
      ["c2", 0, 0],
      ["c1", 0, 0],
      ["x", 0, 0],
    ]);
    expect(layout.cards.every((card) => card.y === card.level * LEVEL_STEP && card.width === WIDTH && card.height === CARD_HEIGHT)).toBe(true);
    expect(layout.height).toBe(3 * LEVEL_STEP - 2 * CONNECTOR);
  });

  it("centres a parent over its children, and each child in a slot as wide as its branch", () => {
    // The root's branch: Alpha's two children, then Beta.
    expect(centre("a2")).toBe(SLOT / 2);
    expect(centre("a1")).toBe(SLOT + SLOT / 2);
    expect(centre("a")).toBe(SLOT);
    expect(centre("b")).toBe(2 * SLOT + SLOT / 2);
    expect(centre("r")).toBe((3 * SLOT) / 2);
    // The trees side by side, 16 px apart; no two cards of a level overlap.
    expect(at("c2")?.x).toBe(3 * SLOT + 16 + 8);
    expect(layout.width).toBe(6 * SLOT + 3 * 16);
    for (const card of layout.cards)
      for (const other of layout.cards) if (card !== other && card.level === other.level) expect(card.x + card.width <= other.x || other.x + other.width <= card.x).toBe(true);
  });

  it("joins a parent to its children: down from it, along the row, down to each child", () => {
    const under = (id: string) => layout.lines.filter((line) => line.y === (at(id)?.y ?? 0) + CARD_HEIGHT + CONNECTOR);
    expect(layout.lines).toContainEqual({ x: centre("r"), y: CARD_HEIGHT, width: 0, height: CONNECTOR });
    expect(under("r")).toEqual(
      expect.arrayContaining([
        { x: centre("a"), y: CARD_HEIGHT + CONNECTOR, width: 0, height: CONNECTOR },
        { x: centre("b"), y: CARD_HEIGHT + CONNECTOR, width: 0, height: CONNECTOR },
        { x: centre("a"), y: CARD_HEIGHT + CONNECTOR, width: centre("b") - centre("a"), height: 0 },
      ]),
    );
    // A node without children has no line below it; a lone child no line along.
    expect(layout.lines.filter((line) => line.x === centre("b") && line.y > LEVEL_STEP)).toEqual([]);
    expect(layout.lines).toHaveLength(1 + 3 + 1 + 3);
  });

  it("places only what a search shows, the ancestors of a deep match kept", () => {
    const found = chartLayout(forest, searchForest(forest, "alpha deux").shown, WIDTH);
    expect(found.cards.map((card) => [card.node.id, card.x])).toEqual([
      ["r", 8],
      ["a", 8],
      ["a2", 8],
    ]);
    expect(found.width).toBe(SLOT);
  });
});

describe("what is drawn", () => {
  // Rows of ROW_HEIGHT (41 px).
  it.each([
    [0, 700, 0, { first: 0, end: 18 }],
    [4_100, 700, 0, { first: 100, end: 118 }],
    [4_100, 700, 410, { first: 90, end: 128 }],
    [81_000, 700, 600, { first: 1960, end: 2000 }],
    [90_000, 700, 0, { first: 2000, end: 2000 }],
  ])("rows of 2,000 from %i px down, %i px high, %i px beyond: %o", (top, height, extra, expected) => {
    expect(rowWindow(2_000, top, height, extra)).toEqual(expected);
  });

  it.each([
    [{ x: 0, y: 0, width: 10, height: 10 }, true],
    [{ x: 100, y: 0, width: 0, height: 30 }, true],
    [{ x: 250, y: 0, width: 0, height: 30 }, false],
    [{ x: -50, y: 50, width: 400, height: 0 }, true],
    [{ x: 0, y: 201, width: 10, height: 10 }, false],
  ])("%o meets the area 0..200 × 0..200: %s", (box, expected) => {
    expect(meets(box, { x: 0, y: 0, width: 200, height: 200 })).toBe(expected);
  });

  it.each([
    [800, 180],
    [1024, 220],
    [1439, 220],
    [1440, 240],
  ])("a window %i px wide draws cards %i px wide", (window, width) => {
    expect(cardWidth(window)).toBe(width);
  });
});
