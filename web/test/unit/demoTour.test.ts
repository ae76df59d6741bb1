// The guided tour's rules: whether it runs, and where its tip sits.

import { expect, it } from "vitest";

import type { Meeting } from "../../data";
import { grown, tipPosition, tourKey, tourStanding } from "../../meetings/demoTour";

const meeting = (id: string, title: string, at: string): Meeting => ({ id, title, created_at: at });
const demo = meeting("d", "Réunion de démonstration", "2026-12-10T10:00:00Z");

it.each<[string, Meeting[], string]>([
  ["no demonstration meeting", [meeting("a", "Point", "2026-12-11T10:00:00Z")], "none"],
  ["the demonstration alone", [demo], "open"],
  ["an older meeting beside it", [demo, meeting("a", "Point", "2026-12-09T10:00:00Z")], "open"],
  // A user who already has a newer meeting never sees the tour.
  ["a newer meeting", [demo, meeting("a", "Point", "2026-12-11T10:00:00Z")], "finished"],
  ["the name, without accent and in capitals", [meeting("d", "", "2026-12-10T10:00:00Z"), { ...meeting("e", "", "2026-12-12T10:00:00Z"), name: "DEMONSTRATION produit" }], "open"],
])("%s: %s", (_, meetings, standing) => {
  expect(tourStanding(meetings)).toBe(standing);
});

it("keys the tour by user, or without one", () => {
  expect([tourKey(7), tourKey("u-1"), tourKey(null), tourKey("")]).toEqual(["vantrel_demo_guided_done_7", "vantrel_demo_guided_done_u-1", "vantrel_demo_guided_done", "vantrel_demo_guided_done"]);
});

const viewport = { width: 1200, height: 800 };

it.each<[string, { top: number; left: number; width: number; height: number }, { top: number; left: number }]>([
  ["right of a card on the left", { top: 200, left: 100, width: 400, height: 80 }, { top: 200, left: 516 }],
  ["left of a card on the right", { top: 200, left: 700, width: 480, height: 80 }, { top: 200, left: 324 }],
  ["below a card as wide as the window", { top: 100, left: 10, width: 1180, height: 80 }, { top: 196, left: 16 }],
  ["kept 16 px above the bottom", { top: 760, left: 100, width: 400, height: 30 }, { top: 800 - 180 - 16, left: 516 }],
  ["kept 16 px below the top", { top: -50, left: 100, width: 400, height: 30 }, { top: 16, left: 516 }],
])("the tip sits %s", (_, target, place) => {
  expect(tipPosition(target, 180, viewport)).toEqual(place);
});

it("lights the target grown by 8 px", () => {
  expect(grown({ top: 100, left: 50, width: 200, height: 40 })).toEqual({ top: 92, left: 42, width: 216, height: 56 });
});
