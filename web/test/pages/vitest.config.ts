import { defineConfig } from "vitest/config";

// The Chromium page tests: Node, one browser for the run (globalSetup.ts),
// a context a test.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    environment: "node",
    include: ["**/*.pages.test.ts"],
    globalSetup: ["./globalSetup.ts"],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // A loaded machine (CI runs other tests beside these) may take seconds
    // to reach a page's first paint.
    expect: { poll: { timeout: 15_000 } },
  },
});
