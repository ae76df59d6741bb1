// Starts the world every page test file shares, once for the run: the
// program's table, the stand-in backend and one Chromium (each test makes
// its own context in it).
import type { TestProject } from "vitest/node";

import { startSharedWorld } from "./harness";

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const { shared, close } = await startSharedWorld();
  project.provide("pagesWorld", shared);
  return close;
}
