import { expect, it } from "vitest";

import {
  THEME_PRIMARY,
  allowanceView,
  chartAreaPath,
  chartDotIndices,
  chartLinePath,
  chartPoints,
  countUpValue,
  counterText,
  inheritedLook,
  isNavActive,
  minutesText,
  needsInheritance,
  pageOf,
  periodLine,
  type LookNode,
} from "../../org-admin/orgAdminRules";

it.each([
  [0, null],
  [-3, null],
  [Number.NaN, null],
  [1, "1"],
  [99, "99"],
  [100, "99+"],
  [120, "99+"],
])("the counter %s reads %s", (count, text) => {
  expect(counterText(count)).toBe(text);
});

it.each([
  [-5, "0 min"],
  [0, "0 min"],
  [1, "1 min"],
  [59, "59 min"],
  [59.6, "1h"],
  [60, "1h"],
  [120, "2h"],
  [90, "1h 30min"],
  [605, "10h 5min"],
])("%s minutes read %s", (minutes, text) => {
  expect(minutesText(minutes)).toBe(text);
});

it.each([
  [
    "75 % with a projected overage: amber, the projection chip",
    { percent_used: 75, over_quota: false, projected_overage: 30, days_remaining: 9 },
    { tone: "amber", barPercent: 75, chip: { tone: "amber", text: "Projection +30 min" }, percentText: "75,0% utilisé" },
  ],
  ["69.9 %: green, no chip", { percent_used: 69.94, projected_overage: 0 }, { tone: "green", barPercent: 69.94, chip: null, percentText: "69,9% utilisé" }],
  ["70 %: amber", { percent_used: 70 }, { tone: "amber", barPercent: 70, chip: null, percentText: "70,0% utilisé" }],
  ["100 %: red", { percent_used: 100, over_quota: false }, { tone: "red", barPercent: 100, chip: null, percentText: "100,0% utilisé" }],
  [
    "over the allowance: red, the overage chip only, the bar capped",
    { percent_used: 130.25, over_quota: true, overage_minutes: 90, projected_overage: 200 },
    { tone: "red", barPercent: 100, chip: { tone: "red", text: "Dépassement +1h 30min" }, percentText: "130,3% utilisé" },
  ],
])("%s", (_name, quota, expected) => {
  expect(allowanceView(quota)).toMatchObject(expected);
});

it.each([
  [{ days_remaining: 1 }, "1 jour restant dans la période"],
  [{ days_remaining: 12 }, "12 jours restants dans la période"],
  [{ days_remaining: 0 }, "Dernier jour de la période"],
  [{ days_remaining: 3, inherited: true, source_org_name: "Groupe" }, "Hérité de Groupe · 3 jours restants dans la période"],
])("the period line of %o", (quota, text) => {
  expect(periodLine(quota)).toBe(text);
});

it("the allowance card's other texts", () => {
  expect(allowanceView({ monthly_minutes_included: 600, projected_minutes_end_of_period: 725 })).toMatchObject({
    includedText: "sur 10h inclus",
    projectionText: "Projection fin de mois : 12h 5min",
  });
});

it("counts up with an ease-out of the fourth power over 900 ms", () => {
  expect(countUpValue(0, 100, 0)).toBe(0);
  expect(countUpValue(0, 100, 450)).toBeCloseTo(93.75);
  expect(countUpValue(40, 100, 900)).toBe(100);
  expect(countUpValue(100, 40, 2_000)).toBe(40);
});

const timeline = (count: number) => Array.from({ length: count }, (_, i) => (i % 3) * 10);

it.each([
  [10, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]],
  [14, Array.from({ length: 14 }, (_, i) => i)],
  [15, [0, 2, 4, 6, 8, 10, 12, 14]],
  [20, [0, 2, 4, 6, 8, 10, 12, 14, 16, 18]],
  [0, []],
])("a timeline of %s points has dots at %o", (count, dots) => {
  const points = chartPoints(timeline(count));
  expect(points).toHaveLength(count);
  expect(chartDotIndices(count)).toEqual(dots);
  // One move and a cubic segment for each pair of neighbours.
  expect((chartLinePath(points).match(/C/g) ?? []).length).toBe(Math.max(0, count - 1));
});

it("places the points on the canvas: x across 0..100, y from 94 (nothing) up to 6 (the largest)", () => {
  const points = chartPoints([0, 50, 100, 25]);
  expect(points.map((p) => [Math.round(p.x * 100) / 100, p.y])).toEqual([
    [0, 94],
    [33.33, 50],
    [66.67, 6],
    [100, 72],
  ]);
  // All zeros: the largest counts as 1, the line lies at the bottom.
  expect(chartPoints([0, 0]).map((p) => p.y)).toEqual([94, 94]);
  expect(chartPoints([5])).toEqual([{ x: 0, y: 6 }]);
});

it("draws each segment with the control points P1 + (P2 − P0) ÷ 6 and P2 − (P3 − P1) ÷ 6, the ends repeated", () => {
  const points = [
    { x: 0, y: 90 },
    { x: 50, y: 30 },
    { x: 100, y: 60 },
  ];
  // First segment: P0 = P1 (repeated end), P3 the third point.
  // c1 = (0 + 50/6, 90 − 60/6) = (8.33, 80); c2 = (50 − 100/6, 30 − (60 − 90)/6) = (33.33, 35).
  // Second: c1 = (50 + 100/6, 30 + (60 − 90)/6) = (66.67, 25); P3 = P2: c2 = (100 − 50/6, 60 − 30/6) = (91.67, 55).
  expect(chartLinePath(points)).toBe("M 0 90 C 8.33 80 33.33 35 50 30 C 66.67 25 91.67 55 100 60");
  expect(chartAreaPath(points)).toBe("M 0 90 C 8.33 80 33.33 35 50 30 C 66.67 25 91.67 55 100 60 L 100 100 L 0 100 Z");
  expect(chartLinePath([])).toBe("");
});

const node = (id: string, parent: string | null, look: Partial<LookNode> = {}): LookNode => ({ id, parent_organization_id: parent, ...look });

it.each([
  [
    "the logo and the colour of the ancestor three up",
    {},
    [node("root", null, { logo_url: "/r.png", brand_color: "#111111" }), node("a", "root"), node("b", "a"), node("me", "b")],
    { logoUrl: "/r.png", color: "#111111" },
  ],
  [
    "the nearest ancestor wins, each missing part found on its own",
    { brand_color: "#abcdef" },
    [node("root", null, { logo_url: "/r.png", brand_color: "#111111" }), node("a", "root", { logo_url: "/a.png" }), node("me", "a")],
    { logoUrl: "/a.png", color: "#abcdef" },
  ],
  ["no colour anywhere: the theme's", { logo_url: "/own.png" }, [node("root", null), node("me", "root")], { logoUrl: "/own.png", color: THEME_PRIMARY }],
  ["no tree: the theme's colour and no logo", {}, [], { logoUrl: null, color: THEME_PRIMARY }],
  ["a cycle ends the walk", {}, [node("a", "b"), node("b", "a", { brand_color: "#222222" }), node("me", "a")], { logoUrl: null, color: "#222222" }],
  [
    "at most ten steps up",
    {},
    [node("n0", null, { brand_color: "#000000" }), ...Array.from({ length: 10 }, (_, i) => node(`n${i + 1}`, `n${i}`)), node("me", "n10")],
    { logoUrl: null, color: THEME_PRIMARY },
  ],
  ["blank values are missing", { logo_url: " ", brand_color: "" }, [node("root", null, { brand_color: "#333333" }), node("me", "root")], { logoUrl: null, color: "#333333" }],
])("%s", (_name, own, nodes, look) => {
  expect(inheritedLook(own, "me", nodes)).toEqual(look);
});

it.each([
  [{}, "root", true],
  [{ logo_url: "/l.png", brand_color: "#ffffff" }, "root", false],
  // Not a brand colour: as if none.
  [{ logo_url: "/l.png", brand_color: "#fff" }, "root", true],
  [{ logo_url: "/l.png", brand_color: "url(https://x.example/a.png)" }, "root", true],
  [{ logo_url: "/l.png" }, "root", true],
  [{}, "me", false],
  [{}, null, false],
])("the root's tree is read for %o under root %s: %s", (own, root, read) => {
  expect(needsInheritance(own, "me", root)).toBe(read);
});

it.each([
  ["/org/o1/admin", "", true],
  ["/org/o1/admin/", "", true],
  ["/org/o1/admin/tree", "", false],
  ["/org/o1/admin/tree", "tree", true],
  ["/org/o1/admin/members/u2", "members", true],
  ["/org/o1/admin/membership", "members", false],
  ["/org/o2/admin/tree", "tree", false],
])("%s: the entry %s is active: %s", (path, part, active) => {
  expect(isNavActive(path, "o1", part)).toBe(active);
});

it.each([
  ["/org/o1/admin", ""],
  ["/org/o1/admin/alerts", "alerts"],
  ["/org/o1/admin/members/u2/", "members"],
])("the page of %s is %s", (path, page) => {
  expect(pageOf(path, "o1")).toBe(page);
});
