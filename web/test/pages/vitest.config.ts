import { defineConfig } from "vitest/config";

// The Chromium page tests: Node, a lane (a stand-in backend and a browser,
// started by globalSetup.ts) for each worker, a context a test. The files
// run in VANTREL_PAGE_WORKERS workers at once (1 by default), each on its
// worker's lane.
const asked = Number(process.env.VANTREL_PAGE_WORKERS ?? "1");
const workers = Number.isInteger(asked) && asked > 0 ? asked : 1;

export default defineConfig({
  test: {
    root: import.meta.dirname,
    environment: "node",
    include: ["**/*.pages.test.ts"],
    globalSetup: ["./globalSetup.ts"],
    // Against a hang: alone a test takes 2 to 10 s, but the first file of a
    // run beside the busiest part of the suite took five times as long.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: workers > 1,
    // A worker keeps its modules (the harness, Playwright, axe-core) from
    // one file to the next instead of importing them again for each: the
    // files share no module state but the harness's own.
    isolate: false,
    maxWorkers: workers,
    // A loaded machine (CI runs other tests beside these) may take seconds
    // to reach a page's first paint.
    expect: { poll: { timeout: 15_000 } },
  },
});
