import { defineConfig } from "vitest/config";

// The benchmarks that need the page tests' world (the program's asset
// table, the stand-in backend, one Chromium): run as the page tests are,
// one file at a time.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    environment: "node",
    include: ["**/*.bench.pages.ts"],
    globalSetup: ["../test/pages/globalSetup.ts"],
    testTimeout: 240_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    expect: { poll: { timeout: 15_000 } },
  },
});
