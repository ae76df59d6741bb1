// Starts the world the page test files share, once for the run: the
// program's table, and a stand-in backend and a Chromium for each worker
// (each test makes its own context in its worker's browser).
import type { TestProject } from "vitest/node";

import { startSharedWorld } from "./harness";

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const { shared, close } = await startSharedWorld();
  project.provide("pagesWorld", shared);
  return close;
}
