// The program's build rebuilds the page when any of its sources changes:
// every folder the type check covers is among the page build's inputs (but
// the tests and the benchmarks, which the page does not hold).

import { readFileSync } from "node:fs";
import { join } from "node:path";

import { expect, it } from "vitest";

const root = join(import.meta.dirname, "../../..");

it("every source folder of the page is an input of the page's build", () => {
  const cmake = readFileSync(join(root, "tools/CMakeLists.txt"), "utf8");
  const glob = /file\(GLOB_RECURSE web_sources CONFIGURE_DEPENDS([^)]*)\)/.exec(cmake)?.[1] ?? "";
  const inputs = new Set([...glob.matchAll(/\$\{web\}\/([\w-]+)\/\*/g)].map((m) => m[1]));
  const tsconfig = JSON.parse(readFileSync(join(root, "web/tsconfig.json"), "utf8")) as { include: string[] };
  const folders = tsconfig.include.filter((entry) => !entry.includes(".") && entry !== "test" && entry !== "bench");
  expect(folders.filter((folder) => !inputs.has(folder))).toEqual([]);
});
