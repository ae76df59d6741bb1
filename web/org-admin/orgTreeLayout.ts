// Where the tree page draws its nodes, so that it draws only those in view:
// the chart's cards placed as rows below their parent (each child centred in
// a slot as wide as its own branch) with their connectors, the list's rows
// one under the other, and the parts of either that meet the visible area.

import { shownChildren, shownRows, type OrgForest, type OrgTreeNode } from "./orgTree";

// The cards' width by window width, as the style sheet draws them.
export function cardWidth(windowWidth: number): number {
  if (windowWidth >= 1440) return 240;
  if (windowWidth >= 1024) return 220;
  return 180;
}

export const CARD_HEIGHT = 80;
// Space around a card in its row, and between the chart's trees.
const SIDE = 8;
const TREE_GAP = 16;
// The connector's two halves: from the parent down to the row's line, from
// the line down to each child.
export const CONNECTOR = 18;
export const LEVEL_STEP = CARD_HEIGHT + 2 * CONNECTOR;
export const ROW_HEIGHT = 41;

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PlacedCard extends Box {
  node: OrgTreeNode;
  level: number;
  // Place among the parent's shown children (the appearance's delay).
  position: number;
}

export interface ChartLayout {
  cards: PlacedCard[];
  lines: Box[];
  width: number;
  height: number;
}

// The shown nodes of the chart placed: each tree side by side, each node's
// children in a row under it, centred on it.
export function chartLayout(forest: OrgForest, shown: ReadonlySet<string>, width: number): ChartLayout {
  const rows = shownRows(forest, shown);
  const slot = new Map<string, number>();
  const childrenOf = new Map<string, OrgTreeNode[]>();
  for (let index = rows.length - 1; index >= 0; index -= 1) {
    const row = rows[index];
    if (!row) continue;
    const below = shownChildren(forest, row.node.id, shown).filter((child) => slot.has(child.id));
    childrenOf.set(row.node.id, below);
    const under = below.reduce((sum, child) => sum + (slot.get(child.id) ?? 0), 0);
    slot.set(row.node.id, Math.max(width + 2 * SIDE, under));
  }
  const cards: PlacedCard[] = [];
  const lines: Box[] = [];
  let left = 0;
  let levels = 0;
  const roots = rows.filter((row) => row.level === 0).map((row) => row.node);
  for (const root of roots) {
    const stack: { node: OrgTreeNode; left: number; level: number; position: number }[] = [{ node: root, left, level: 0, position: 0 }];
    while (stack.length > 0) {
      const at = stack.pop();
      if (!at) break;
      const span = slot.get(at.node.id) ?? 0;
      const centre = at.left + span / 2;
      const y = at.level * LEVEL_STEP;
      cards.push({ node: at.node, level: at.level, position: at.position, x: centre - width / 2, y, width, height: CARD_HEIGHT });
      levels = Math.max(levels, at.level + 1);
      const below = childrenOf.get(at.node.id) ?? [];
      if (below.length === 0) continue;
      const under = below.reduce((sum, child) => sum + (slot.get(child.id) ?? 0), 0);
      let childLeft = at.left + (span - under) / 2;
      const lineY = y + CARD_HEIGHT + CONNECTOR;
      lines.push({ x: centre, y: y + CARD_HEIGHT, width: 0, height: CONNECTOR });
      const centres: number[] = [];
      const placed: { node: OrgTreeNode; left: number; level: number; position: number }[] = [];
      below.forEach((child, position) => {
        const childSpan = slot.get(child.id) ?? 0;
        centres.push(childLeft + childSpan / 2);
        placed.push({ node: child, left: childLeft, level: at.level + 1, position });
        childLeft += childSpan;
      });
      for (const x of centres) lines.push({ x, y: lineY, width: 0, height: CONNECTOR });
      const first = centres[0] ?? centre;
      const last = centres.at(-1) ?? centre;
      if (below.length > 1) lines.push({ x: first, y: lineY, width: last - first, height: 0 });
      // Depth first, the first child on top: the cards come in reading order.
      for (let index = placed.length - 1; index >= 0; index -= 1) {
        const next = placed[index];
        if (next) stack.push(next);
      }
    }
    left += (slot.get(root.id) ?? 0) + TREE_GAP;
  }
  return { cards, lines, width: Math.max(0, left - TREE_GAP), height: levels > 0 ? levels * LEVEL_STEP - 2 * CONNECTOR : 0 };
}

// Whether a box meets the area (a line, of no width or height, included).
export const meets = (box: Box, area: Box): boolean => box.x <= area.x + area.width && box.x + box.width >= area.x && box.y <= area.y + area.height && box.y + box.height >= area.y;

// The list's rows [first, end) that meet the area (its height from its top).
export function rowWindow(count: number, top: number, height: number, extra: number): { first: number; end: number } {
  const first = Math.max(0, Math.floor((top - extra) / ROW_HEIGHT));
  const end = Math.min(count, Math.ceil((top + height + extra) / ROW_HEIGHT));
  return { first: Math.min(first, end), end };
}
