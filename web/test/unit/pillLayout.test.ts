import { describe, expect, it } from "vitest";

import {
  barColours,
  barHeight,
  canvasFor,
  capsuleCanvas,
  clampCanvas,
  keptLabelWidth,
  keptLevel,
  launchWidth,
  pillShape,
  pillWindowOf,
  pollMayApply,
  shortcutLetter,
  stateOfStatus,
  type PillState,
  type TooltipState,
} from "../../recording/pillLayout";

describe("the pill's size", () => {
  it.each<[PillState, boolean, number | null, [number, number, number]]>([
    ["idle", false, null, [50, 8, 999]],
    ["idle", true, null, [170, 38, 19]],
    ["idle", true, 150, [150, 38, 19]],
    ["recording", false, null, [72, 38, 19]],
    ["recording", true, null, [200, 38, 19]],
    ["paused", false, null, [72, 38, 19]],
    ["paused", true, null, [200, 38, 19]],
    ["confirm", true, null, [132, 38, 19]],
    ["processing", true, null, [38, 38, 19]],
    ["success", false, null, [38, 38, 19]],
    ["cancelled", false, null, [38, 38, 19]],
  ])("%s, pointer over %s, label %s: %j", (state, over, label, [width, height, radius]) => {
    expect(pillShape(state, over, label)).toEqual({ width, height, radius });
  });
});

describe("the canvas", () => {
  it.each<[PillState, boolean, TooltipState, number | null, [number, number]]>([
    ["idle", false, "hidden", null, [78, 56]],
    // Any other case keeps the full canvas.
    ["idle", true, "hidden", null, [228, 152]],
    ["idle", false, "exiting", null, [228, 152]],
    ["idle", true, "visible", null, [228, 152]],
    ["recording", false, "hidden", null, [228, 152]],
    ["recording", true, "hidden", null, [228, 152]],
    ["paused", false, "hidden", null, [228, 152]],
    ["confirm", false, "hidden", null, [228, 152]],
    ["processing", false, "hidden", null, [228, 152]],
    ["success", false, "hidden", null, [228, 152]],
    ["cancelled", false, "hidden", null, [228, 152]],
    // A wide start label widens it (its width + 28), up to the bound.
    ["idle", true, "hidden", 210.2, [239, 152]],
    ["recording", false, "hidden", 400, [252, 152]],
    // A narrow one leaves the tooltip's 188 + 28 under the expanded island's 228.
    ["idle", true, "visible", 120, [228, 152]],
  ])("%s, pointer over %s, tooltip %s, label %s: %j", (state, over, tooltip, label, [width, height]) => {
    expect(canvasFor(state, over, tooltip, label)).toEqual({ width, height });
  });

  it.each([
    [
      [0, 0],
      [68, 50],
    ],
    [
      [67.2, 49.1],
      [68, 50],
    ],
    [
      [68.01, 50.5],
      [69, 51],
    ],
    [
      [100.4, 100.0],
      [101, 100],
    ],
    [
      [251.3, 151.9],
      [252, 152],
    ],
    [
      [253, 160],
      [252, 152],
    ],
    [
      [1e6, -5],
      [252, 50],
    ],
  ])("%j is clamped to %j, rounded up", ([width, height], [w, h]) => {
    expect(clampCanvas({ width: width ?? 0, height: height ?? 0 })).toEqual({ width: w, height: h });
  });
});

describe("the start label", () => {
  it.each([
    [100, 156],
    [100.2, 157],
    [0, 56],
  ])("rendered %s px wide makes an island of %s", (rendered, width) => {
    expect(launchWidth(rendered)).toBe(width);
  });

  it.each([
    [null, 150, 150],
    [150, 151, 150],
    [150, 149, 150],
    [150, 151.5, 151.5],
    [150, 148, 148],
  ])("held %s, measured %s: %s", (held, measured, kept) => {
    expect(keptLabelWidth(held, measured)).toBe(kept);
  });
});

describe("the status poll", () => {
  // A click at 1,000 ignores the poll until 1,900.
  it.each([
    [1_000, 1_900, false, false],
    [1_899, 1_900, false, false],
    [1_900, 1_900, false, true],
    [2_500, 1_900, false, true],
    [2_500, 1_900, true, false],
    [0, 0, true, false],
    [0, 0, false, true],
  ])("at %s, ignored until %s, locked %s: applies %s", (now, until, locked, applies) => {
    expect(pollMayApply(now, until, locked)).toBe(applies);
  });

  it.each([
    [{ is_recording: true, is_paused: true }, "paused"],
    [{ is_recording: true, is_paused: false }, "recording"],
    [{ is_recording: false, is_paused: true }, "idle"],
    [{ is_recording: "true" }, "idle"],
    [null, "idle"],
    [{}, "idle"],
  ])("status %j shows %s", (status, state) => {
    expect(stateOfStatus(status)).toBe(state);
  });
});

describe("the shortcut's letter", () => {
  it.each([
    ["KeyG", "G"],
    ["KeyQ", "Q"],
    [null, "G"],
    ["Digit5", "Digit5"],
    ["Keyq", "q"],
    ["F8", "F8"],
  ])("%s shows %s", (key, letter) => {
    expect(shortcutLetter(key)).toBe(letter);
  });
});

describe("the level bars", () => {
  it.each([
    [0.5, 0.5],
    [-1, 0],
    [2, 1],
    [null, 0],
    [Number.NaN, 0],
    ["0.3", 0],
  ])("a level %s is kept as %s", (level, kept) => {
    expect(keptLevel(level)).toBe(kept);
  });

  it.each([
    // Silence rests at 4 px.
    [3, 0, 0, 0, 4],
    // Full sound, the middle bar at the wave's top: 4 + 18.
    [3, 1, 0, 2.1 + Math.PI / 2, 22],
    // The first bar at half the combined level (0.5^0.7 drive).
    [0, 1 / 6, 0, Math.PI / 2, 4 + 0.5 ** 0.7 * Math.sin(Math.PI / 14) * 18],
  ])("bar %s at mic %s, system %s, phase %s: %s px", (index, mic, system, phase, height) => {
    expect(barHeight(index, mic, system, phase)).toBeCloseTo(height, 1);
    expect(Math.round(barHeight(index, mic, system, phase) * 10) / 10).toBe(barHeight(index, mic, system, phase));
  });

  it.each([
    [0, 0, "rgb(74, 188, 202)", "rgb(21, 125, 170)", null],
    [0.5, 0, "rgb(96, 165, 250)", "rgb(37, 99, 235)", "rgba(59, 130, 246, 0.7)"],
    [0, 0.5, "rgb(52, 211, 153)", "rgb(5, 150, 105)", "rgba(16, 185, 129, 0.7)"],
    [0.02, 0.02, "rgb(74, 188, 202)", "rgb(21, 125, 170)", "rgba(38, 158, 188, 0.7)"],
    [0.01, 0.01, "rgb(74, 188, 202)", "rgb(21, 125, 170)", null],
  ])("mic %s, system %s: %s over %s, glow %s", (mic, system, top, bottom, glow) => {
    expect(barColours(mic, system)).toEqual({ top, bottom, glow });
  });
});

describe("the pill's window as its address says", () => {
  it.each([
    ["?pill=see-through", "see-through"],
    ["?pill=capsule", "capsule"],
    ["", "canvas"],
    ["?pill=other", "canvas"],
    ["?pill=", "canvas"],
  ])("%s is %s", (search, kind) => {
    expect(pillWindowOf(search)).toBe(kind);
  });

  it("a capsule window is the capsule rounded up, below the canvas's least size too", () => {
    expect(capsuleCanvas({ width: 50, height: 8 })).toEqual({ width: 50, height: 8 });
    expect(capsuleCanvas({ width: 170.2, height: 38 })).toEqual({ width: 171, height: 38 });
  });
});
