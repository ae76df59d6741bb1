import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { DrawingCanvas } from "../../ui/drawing/DrawingCanvas";
import { Ink, opacityAt, outlinePath, STROKE_OPTIONS, strokeShape, type Stroke } from "../../ui/drawing/ink";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const stroke = (...times: number[]): Stroke => ({ id: 1, points: times.map((time, i) => ({ x: i * 10, y: i * 5, pressure: 0.5, time })) });

describe("ink", () => {
  it("draws nothing for a single point and a closed shape for two", () => {
    expect(strokeShape(stroke(0))).toBeNull();
    const shape = strokeShape(stroke(0, 16));
    expect(shape).toMatch(/^M [\d.-]+ [\d.-]+ Q .* Z$/);
  });

  it("runs the outline's path through the midpoints between its points, closed", () => {
    expect(
      outlinePath([
        [0, 0],
        [2, 0],
        [2, 2],
        [0, 2],
      ]),
    ).toBe("M 0 0 Q 0 0 1 0 2 0 2 1 2 2 1 2 0 2 0 1 Z");
  });

  it("shapes strokes with the ink's options", () => {
    expect(STROKE_OPTIONS).toMatchObject({ size: 10, thinning: 0.5, smoothing: 0.8, streamline: 0.7, start: { taper: 0, cap: true }, end: { taper: 25, cap: true } });
    expect(STROKE_OPTIONS.easing?.(0.5)).toBe(0.25);
  });

  it.each([
    [0, 0.8],
    [1500, 0.4],
    [2999, 0.8 * (1 / 3000)],
    [3000, 0],
    [4500, 0],
  ])("fades from the last point: %i ms later the opacity is %f", (age, opacity) => {
    expect(opacityAt(stroke(0, 1000), 1000 + age)).toBeCloseTo(opacity, 10);
  });

  it("drops a stroke 3 s after its last point, not before", () => {
    const ink = new Ink();
    ink.start({ x: 0, y: 0, pressure: 0.5, time: 0 });
    ink.extend({ x: 5, y: 5, pressure: 0.5, time: 400 });
    ink.start({ x: 9, y: 9, pressure: 0.5, time: 1000 });
    ink.prune(3399);
    expect(ink.strokes.map((s) => s.id)).toEqual([1, 2]);
    ink.prune(3400);
    expect(ink.strokes.map((s) => s.id)).toEqual([2]);
    expect(ink.shapes(3400)).toEqual([]);
  });
});

// A 2D context that records what it fills.
function recordingContext() {
  const fills: { alpha: number; filter: string; fillStyle: string }[] = [];
  const context = {
    globalAlpha: 1,
    filter: "none",
    fillStyle: "",
    setTransform: vi.fn(),
    clearRect: vi.fn(),
    fill() {
      fills.push({ alpha: this.globalAlpha, filter: this.filter, fillStyle: this.fillStyle });
    },
  };
  return { context, fills };
}

describe("the canvas", () => {
  let host: HTMLDivElement;
  let root: Root;
  let fills: ReturnType<typeof recordingContext>["fills"];
  let width = 400;

  beforeEach(() => {
    vi.useFakeTimers();
    width = 400;
    const recording = recordingContext();
    fills = recording.fills;
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(recording.context as unknown as CanvasRenderingContext2D);
    vi.stubGlobal(
      "Path2D",
      class {
        constructor(readonly d: string) {}
      },
    );
    host = document.createElement("div");
    Object.defineProperty(host, "clientWidth", { get: () => width });
    Object.defineProperty(host, "clientHeight", { get: () => 300 });
    document.body.append(host);
    root = createRoot(host);
    act(() => root.render(<DrawingCanvas container={host} color="#112233" />));
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const canvas = () => host.querySelector("canvas") as HTMLCanvasElement;
  const pointer = (type: string, x: number, y: number) =>
    act(() => {
      canvas().dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, pointerId: 1, pressure: 0.5 }));
    });
  const frames = (ms: number) =>
    act(() => {
      vi.advanceTimersByTime(ms);
    });

  it("draws nothing for a click", () => {
    pointer("pointerdown", 10, 10);
    pointer("pointerup", 10, 10);
    frames(100);
    expect(fills).toEqual([]);
  });

  it("fills a stroke twice a frame, blurred then sharp, and lets it go 3 s after its last point", () => {
    pointer("pointerdown", 10, 10);
    pointer("pointermove", 30, 20);
    pointer("pointermove", 60, 40);
    pointer("pointerup", 60, 40);
    frames(16);
    expect(fills.slice(0, 2)).toEqual([
      { alpha: expect.closeTo(0.8 * 0.3, 1) as number, filter: "blur(8px)", fillStyle: "#112233" },
      { alpha: expect.closeTo(0.8, 1) as number, filter: "none", fillStyle: "#112233" },
    ]);
    frames(2900);
    fills.length = 0;
    frames(50);
    expect(fills.length).toBeGreaterThan(0);
    frames(100);
    fills.length = 0;
    frames(1000);
    expect(fills).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("moves nothing while no pointer is pressed", () => {
    pointer("pointermove", 30, 20);
    pointer("pointermove", 60, 40);
    frames(100);
    expect(fills).toEqual([]);
  });

  it("takes its container's size and draws nothing while it is 0 wide", () => {
    expect([canvas().width, canvas().height]).toEqual([400 * (window.devicePixelRatio || 1), 300 * (window.devicePixelRatio || 1)]);
    width = 0;
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    pointer("pointerdown", 10, 10);
    pointer("pointermove", 30, 20);
    frames(100);
    expect(fills).toEqual([]);
  });
});
