import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { canvasFor, pillShape, type PillState } from "../../recording/pillLayout";
import { PillLayoutSync } from "../../recording/pillLayoutSync";

let pill: HTMLDivElement;
let requested: string[];
let sync: PillLayoutSync;

beforeEach(() => {
  vi.useFakeTimers();
  pill = document.createElement("div");
  document.body.append(pill);
  requested = [];
  sync = new PillLayoutSync(pill, ({ width, height }) => requested.push(`${width}x${height}`));
});
afterEach(() => {
  sync.dispose();
  pill.remove();
  vi.useRealTimers();
});

const to = (state: PillState, over: boolean) => sync.update(pillShape(state, over, null), canvasFor(state, over, "hidden", null));
const width = () => pill.style.getPropertyValue("--pill-w");
const ended = (propertyName: string) => {
  const event = new Event("transitionend") as Event & { propertyName: string };
  Object.defineProperty(event, "propertyName", { value: propertyName });
  pill.dispatchEvent(event);
};

it("pointing at the idle line asks for the full canvas as the island grows", () => {
  to("idle", false);
  expect(requested).toEqual(["78x56"]);
  expect(width()).toBe("50px");
  to("idle", true);
  expect(requested).toEqual(["78x56", "228x152"]);
  expect(width()).toBe("170px");
  expect(pill.style.getPropertyValue("--pill-morph-ms")).toBe("420ms");
});

it.each([
  ["the island's transition ends", () => ended("width")],
  ["480 ms have passed", () => vi.advanceTimersByTime(480)],
])("leaving it shrinks the island at once and the window once %s", (_what, finish) => {
  to("idle", false);
  to("idle", true);
  to("idle", false);
  expect(width()).toBe("50px");
  expect(pill.style.getPropertyValue("--pill-morph-ms")).toBe("400ms");
  expect(requested).toEqual(["78x56", "228x152"]);
  ended("opacity");
  vi.advanceTimersByTime(479);
  expect(requested).toEqual(["78x56", "228x152"]);
  finish();
  expect(requested).toEqual(["78x56", "228x152", "78x56"]);
  vi.advanceTimersByTime(1_000);
  ended("width");
  expect(requested).toHaveLength(3);
});

it("coming back before the shrink ends keeps the full canvas, with no request", () => {
  to("idle", false);
  to("idle", true);
  to("idle", false);
  to("idle", true);
  vi.advanceTimersByTime(1_000);
  expect(requested).toEqual(["78x56", "228x152"]);
});

it("a running pill moving between its widths never changes the window", () => {
  to("recording", false);
  to("recording", true);
  to("recording", false);
  to("confirm", true);
  to("processing", true);
  vi.advanceTimersByTime(1_000);
  expect(requested).toEqual(["228x152"]);
});
