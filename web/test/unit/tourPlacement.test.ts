import { expect, it } from "vitest";

import { placeTourCard, type Box, type TourPosition } from "../../frame/tourPlacement";

const viewport = { width: 1280, height: 800 };
// A sidebar entry: 40 px high, 200 px wide, at (20, 300).
const entry: Box = { top: 300, left: 20, width: 200, height: 40 };
// An element in the middle of the window.
const middle: Box = { top: 380, left: 600, width: 80, height: 40 };

it.each<[string, TourPosition, Box, { top: number; left: number }]>([
  // 16 px beside; vertically centred on the anchor with a 220 px card.
  ["right of the entry", "right", entry, { top: 300 + 20 - 110, left: 20 + 200 + 16 }],
  ["left of the middle", "left", middle, { top: 400 - 110, left: 600 - 16 - 340 }],
  ["above the middle", "top", middle, { top: 380 - 16 - 220, left: 640 - 170 }],
  ["below the middle", "bottom", middle, { top: 420 + 16, left: 640 - 170 }],
  // Clamped 20 px from every edge.
  ["left of the entry, clamped to the left edge", "left", entry, { top: 210, left: 20 }],
  ["above an anchor at the top, clamped", "top", { top: 10, left: 1200, width: 60, height: 30 }, { top: 20, left: 1280 - 20 - 340 }],
  ["right of an anchor at the bottom, clamped", "right", { top: 770, left: 500, width: 40, height: 20 }, { top: 800 - 20 - 220, left: 556 }],
  ["below an anchor at the bottom right, clamped on both axes", "bottom", { top: 700, left: 1240, width: 30, height: 30 }, { top: 560, left: 920 }],
])("%s", (_, position, anchor, card) => {
  const placement = placeTourCard(position, anchor, viewport);
  expect(placement).toEqual({
    kind: "anchored",
    card,
    ring: { top: anchor.top - 4, left: anchor.left - 4, width: anchor.width + 8, height: anchor.height + 8 },
  });
});

it.each<[string, TourPosition, Box | null]>([
  ["a centre step, even with an anchor", "center", entry],
  ["a missing anchor", "right", null],
])("%s shows the card in the middle", (_, position, anchor) => {
  expect(placeTourCard(position, anchor, viewport)).toEqual({ kind: "centred" });
});

it("a window smaller than the card keeps it at the top left margin", () => {
  expect(placeTourCard("right", entry, { width: 300, height: 200 })).toMatchObject({ card: { top: 20, left: 20 } });
});
