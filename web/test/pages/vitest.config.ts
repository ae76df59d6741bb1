import { defineConfig } from "vitest/config";

// The Chromium page tests: Node, one browser for the run (globalSetup.ts),
// a context a test.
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
    fileParallelism: false,
    // A loaded machine (CI runs other tests beside these) may take seconds
    // to reach a page's first paint.
    expect: { poll: { timeout: 15_000 } },
  },
});
