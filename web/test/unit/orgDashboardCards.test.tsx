import { act, type ReactElement } from "react";
import { afterEach, beforeEach, expect, it } from "vitest";

import { AllowanceCard, TopContributors, UsageChart } from "../../org-admin/OrgDashboardCards";
import { mountTestRoot, unmountTestRoot, type TestRoot } from "./support/testRoot";

let mounted: TestRoot;
beforeEach(() => {
  mounted = mountTestRoot();
});
afterEach(() => unmountTestRoot(mounted));

const draw = (element: ReactElement) => act(() => mounted.root.render(element));
const text = (selector: string) => mounted.host.querySelector(selector)?.textContent ?? null;

it.each([
  ["75 % with a projection", { has_quota: true, percent_used: 75, projected_overage: 30 }, "amber", "Projection +30 min", "75%"],
  ["100 %", { has_quota: true, percent_used: 100 }, "red", null, "100%"],
  ["over the allowance", { has_quota: true, percent_used: 140, over_quota: true, overage_minutes: 60, projected_overage: 90 }, "red", "Dépassement +1h", "100%"],
])("the allowance card at %s", (_name, quota, tone, chip, width) => {
  draw(<AllowanceCard quota={quota} />);
  expect(mounted.host.querySelector("section")?.getAttribute("data-tone")).toBe(tone);
  expect(text(".org-admin-tone-chip")).toBe(chip);
  expect(mounted.host.querySelectorAll(".org-admin-tone-chip")).toHaveLength(chip ? 1 : 0);
  expect((mounted.host.querySelector(".org-admin-allowance__bar > div") as HTMLElement).style.width).toBe(width);
});

const days = (count: number) => Array.from({ length: count }, (_, i) => ({ date: `2026-12-${String(i + 1).padStart(2, "0")}`, minutes: i }));

it.each([
  [10, 10],
  [20, 10],
  [1, 1],
])("a timeline of %s points draws %s dots, the grid and the first and last dates", (count, dots) => {
  draw(<UsageChart timeline={days(count)} />);
  expect(mounted.host.querySelectorAll("circle")).toHaveLength(dots);
  expect([...mounted.host.querySelectorAll("line")].map((line) => line.getAttribute("y1"))).toEqual(["25", "50", "75"]);
  expect([...mounted.host.querySelectorAll(".org-admin-usage__dates span")].map((span) => span.textContent)).toEqual(["1 déc.", `${count} déc.`]);
});

it("an empty timeline and an empty podium say so", () => {
  draw(
    <>
      <UsageChart timeline={[]} />
      <TopContributors contributors={[]} />
    </>,
  );
  expect(mounted.host.querySelector("svg")).toBeNull();
  expect(mounted.host.textContent).toContain("Aucune donnée sur la période sélectionnée.");
  expect(mounted.host.textContent).toContain("Pas encore de contributeurs sur la période.");
});

it("the podium keeps three contributors in their rank colours", () => {
  const people = ["a", "b", "c", "d"].map((id, i) => ({ user_id: id, email: `${id}@example.fr`, full_name: `Nom ${id}`, minutes: 200 - i * 70 }));
  draw(<TopContributors contributors={people} />);
  const rows = [...mounted.host.querySelectorAll("li")];
  expect(rows.map((row) => row.querySelector(".org-admin-podium__who strong")?.textContent)).toEqual(["Nom a", "Nom b", "Nom c"]);
  expect(rows.map((row) => (row.querySelector(".org-admin-podium__rank") as HTMLElement).style.background)).toEqual(["#f59e0b", "#94a3b8", "#cd7f32"]);
  // From 60 minutes the count of minutes follows the minutes text.
  expect(rows.map((row) => row.querySelector(".org-admin-podium__minutes")?.textContent)).toEqual(["3h 20min200 min", "2h 10min130 min", "1h60 min"]);
});
