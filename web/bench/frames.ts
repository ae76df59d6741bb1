// What the page benchmarks measure in Chromium: the gaps between animation
// frames and the long tasks while something runs, and the time from a key
// press in a field to the paint that shows it.

import type { Locator, Page } from "playwright-core";

export interface Frames {
  gap: number;
  task: number;
  frames: number;
  // The 95th percentile of the gaps between frames, and their median (the
  // display's tick when nothing is dropped).
  p95: number;
  median: number;
}

// A gap as the display frames it spans: a tick measured 16.8 ms on a
// 16.7 ms display is one frame, not a miss.
export const displayFrames = (gap: number, tick: number): number => Math.max(1, Math.round(gap / tick));

// Starts recording the page's frames; `stop` answers the longest gap and task.
export async function recordFrames(page: Page): Promise<{ stop(): Promise<Frames> }> {
  await page.evaluate(() => {
    const state = { gaps: [] as number[], tasks: [] as number[], running: true, last: performance.now() };
    (window as unknown as { __frames: typeof state }).__frames = state;
    const tick = (at: number) => {
      state.gaps.push(at - state.last);
      state.last = at;
      if (state.running) requestAnimationFrame(tick);
    };
    requestAnimationFrame((at) => {
      state.last = at;
      requestAnimationFrame(tick);
    });
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) if (state.running) state.tasks.push(entry.duration);
    }).observe({ type: "longtask" });
  });
  return {
    stop: () =>
      page.evaluate(() => {
        const state = (window as unknown as { __frames: { gaps: number[]; tasks: number[]; running: boolean } }).__frames;
        state.running = false;
        const sorted = [...state.gaps].sort((a, b) => a - b);
        const p95 = sorted[Math.max(0, Math.ceil(sorted.length * 0.95) - 1)] ?? 0;
        const median = sorted[Math.floor(sorted.length / 2)] ?? 0;
        return { gap: Math.max(0, ...state.gaps), task: Math.max(0, ...state.tasks), frames: state.gaps.length, p95, median };
      }),
  };
}

// Starts timing each key pressed in `field` up to the paint after it;
// `stop` answers the times, sorted.
export async function timeKeys(field: Locator): Promise<{ stop(): Promise<number[]> }> {
  await field.evaluate((element) => {
    const times: number[] = [];
    (window as unknown as { __keys: number[] }).__keys = times;
    element.addEventListener("keydown", (event) => {
      const pressed = event.timeStamp;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => times.push(performance.now() - pressed);
        channel.port2.postMessage(null);
      });
    });
  });
  return {
    stop: () => field.page().evaluate(() => [...(window as unknown as { __keys: number[] }).__keys].sort((a, b) => a - b)),
  };
}

export const fixed = (value: number) => `${value.toFixed(0)} ms`;

// Prints the longest frame of `what` against `aim`; answers it.
export function reportFrames(what: string, frames: Frames, aim: number): number {
  const worst = Math.max(frames.gap, frames.task);
  console.log(
    `bench: ${what}: longest frame gap ${fixed(frames.gap)}, longest task ${fixed(frames.task)} over ${String(frames.frames)} frames` + ` (${worst <= aim ? "within" : "OVER"} ${String(aim)} ms)`,
  );
  return worst;
}

// Prints the key-to-paint times of `what` against `aim`; answers the most.
export function reportKeys(what: string, keys: readonly number[], aim: number): number {
  const at = (share: number) => keys[Math.min(keys.length - 1, Math.max(0, Math.ceil(keys.length * share) - 1))] ?? Number.NaN;
  const most = keys.at(-1) ?? Number.NaN;
  console.log(
    `bench: ${what}: a key painted p50 ${fixed(at(0.5))}, p95 ${fixed(at(0.95))}, most ${fixed(most)} over ${String(keys.length)} keys (${most <= aim ? "within" : "OVER"} ${String(aim)} ms)`,
  );
  return most;
}
