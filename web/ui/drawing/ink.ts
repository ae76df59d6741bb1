// Ink that fades: the strokes drawn over the waiting view, each gone 3 s
// after its last point. Nothing is kept.

import { getStroke, type StrokeOptions } from "perfect-freehand";

export const FADE_MS = 3000;
const FULL_OPACITY = 0.8;
export const BLUR_PX = 8;
export const BLURRED_SHARE = 0.3;

export interface InkPoint {
  x: number;
  y: number;
  pressure: number;
  time: number;
}

export interface Stroke {
  id: number;
  points: InkPoint[];
}

export const STROKE_OPTIONS: StrokeOptions = {
  size: 10,
  thinning: 0.5,
  smoothing: 0.8,
  streamline: 0.7,
  easing: (pressure) => pressure * pressure,
  start: { taper: 0, cap: true },
  end: { taper: 25, cap: true },
};

// A pointer that reports no pressure counts as half pressed.
export const pressureOf = (reported: number | undefined) => (reported ? reported : 0.5);

const lastTime = (stroke: Stroke) => stroke.points.at(-1)?.time ?? 0;

export function opacityAt(stroke: Stroke, now: number): number {
  return FULL_OPACITY * Math.max(0, 1 - (now - lastTime(stroke)) / FADE_MS);
}

// A closed path through the outline: quadratic curves to the midpoints
// between consecutive points, each point the control of its curve.
export function outlinePath(outline: number[][]): string {
  if (outline.length < 2) return "";
  const at = (i: number) => outline[i % outline.length] ?? [0, 0];
  const [x0 = 0, y0 = 0] = at(0);
  const parts = [`M ${String(x0)} ${String(y0)} Q`];
  for (let i = 0; i < outline.length; i++) {
    const [x = 0, y = 0] = at(i);
    const [nx = 0, ny = 0] = at(i + 1);
    parts.push(`${String(x)} ${String(y)} ${String((x + nx) / 2)} ${String((y + ny) / 2)}`);
  }
  parts.push("Z");
  return parts.join(" ");
}

// The stroke's shape; a single point (a click) has none.
export function strokeShape(stroke: Stroke): string | null {
  if (stroke.points.length < 2) return null;
  // Pens report their pressure; a mouse's steady 0.5 is shaped by speed.
  const simulatePressure = stroke.points.every((point) => point.pressure === 0.5);
  return outlinePath(getStroke(stroke.points, { ...STROKE_OPTIONS, simulatePressure }));
}

export class Ink {
  strokes: Stroke[] = [];
  private counter = 0;

  start(point: InkPoint): void {
    this.counter += 1;
    this.strokes.push({ id: this.counter, points: [point] });
  }

  extend(point: InkPoint): void {
    this.strokes.at(-1)?.points.push(point);
  }

  // Drops the strokes whose last point is 3 s old or older.
  prune(now: number): void {
    this.strokes = this.strokes.filter((stroke) => now - lastTime(stroke) < FADE_MS);
  }

  shapes(now: number): { path: string; opacity: number }[] {
    return this.strokes.flatMap((stroke) => {
      const path = strokeShape(stroke);
      return path ? [{ path, opacity: opacityAt(stroke, now) }] : [];
    });
  }
}
