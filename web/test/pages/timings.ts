// Where a page test's time goes: the harness adds each stretch it spends for
// a test (its context, its page, the navigations, the stand-in's control
// calls, the fake clock's steps, axe-core, the teardown) to the test's record,
// and the suite writes one JSON line a test to the folder
// VANTREL_PAGE_TIMINGS names (a file per worker). The rest of a test's time
// is its own waits on the page. scripts/page-timings.mjs sums them up.

import { appendFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { performance } from "node:perf_hooks";

export type Phase = "world" | "context" | "page" | "navigation" | "stand-in" | "clock" | "axe" | "teardown";

let current: Partial<Record<Phase, number>> = {};

export function addTime(phase: Phase, ms: number): void {
  current[phase] = (current[phase] ?? 0) + ms;
}

export async function timed<T>(phase: Phase, work: () => Promise<T>): Promise<T> {
  const started = performance.now();
  try {
    return await work();
  } finally {
    addTime(phase, performance.now() - started);
  }
}

// Starts a test's record (the world's start, if it came before, counts in the first test's).
export function beginTest(): number {
  const carried = current.world;
  current = carried === undefined ? {} : { world: carried };
  return performance.now();
}

export function endTest(file: string, name: string, started: number, state: string): void {
  const folder = process.env.VANTREL_PAGE_TIMINGS;
  const phases = current;
  current = {};
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  const line = { file, name, state, total: performance.now() - started, phases, worker: process.env.VITEST_POOL_ID ?? "1" };
  appendFileSync(join(folder, `worker-${line.worker}.jsonl`), JSON.stringify(line) + "\n");
}
