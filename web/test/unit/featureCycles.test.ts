// The features import one another one way only: the graph of which feature
// folder imports which, read from the sources, has no cycle. Every source
// folder is a layer or one of the lint's features, so the door rules cover it.

import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";

import { describe, expect, it } from "vitest";

const web = join(import.meta.dirname, "../..");
const LAYERS = ["platform", "ui", "shell", "data", "app"];
const NOT_SOURCES = ["node_modules", "dist", "test", "bench", "scripts", "public"];

type Graph = ReadonlyMap<string, ReadonlySet<string>>;

function lintFeatures(): string[] {
  const config = readFileSync(join(web, "eslint.config.js"), "utf8");
  const list = /const features = \[([^\]]*)\]/.exec(config)?.[1] ?? "";
  return [...list.matchAll(/"([\w-]+)"/g)].map((m) => m[1] ?? "");
}

const sourcesIn = (folder: string): string[] =>
  readdirSync(join(web, folder), { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && /\.(ts|tsx)$/.test(entry.name))
    .map((entry) => join(entry.parentPath, entry.name));

function sourceFolders(): string[] {
  return readdirSync(web, { withFileTypes: true })
    .filter((entry) => entry.isDirectory() && !entry.name.startsWith(".") && !NOT_SOURCES.includes(entry.name))
    .map((entry) => entry.name)
    .filter((folder) => sourcesIn(folder).length > 0);
}

// What a module names: import … from, export … from, import "…", import("…").
function specifiers(text: string): string[] {
  const found = text.matchAll(/(?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)["']([^"']+)["']/gm);
  return [...found].map((m) => m[1] ?? "");
}

function topFolder(path: string): string {
  return path.split(sep)[0] ?? "";
}

function featureGraph(features: readonly string[]): Graph {
  const graph = new Map<string, Set<string>>(features.map((feature) => [feature, new Set<string>()]));
  for (const feature of features) {
    for (const file of sourcesIn(feature)) {
      for (const name of specifiers(readFileSync(file, "utf8"))) {
        if (!name.startsWith(".")) continue;
        const target = topFolder(relative(web, join(dirname(file), name)));
        if (target !== feature && graph.has(target)) graph.get(feature)?.add(target);
      }
    }
  }
  return graph;
}

// The first cycle met, as the list of features it runs through (the first one
// again at its end), or null.
export function cycleOf(graph: Graph): string[] | null {
  const done = new Set<string>();
  const path: string[] = [];
  const visit = (node: string): string[] | null => {
    const at = path.indexOf(node);
    if (at >= 0) return [...path.slice(at), node];
    if (done.has(node)) return null;
    path.push(node);
    for (const next of [...(graph.get(node) ?? [])].sort()) {
      const cycle = visit(next);
      if (cycle) return cycle;
    }
    path.pop();
    done.add(node);
    return null;
  };
  for (const node of [...graph.keys()].sort()) {
    const cycle = visit(node);
    if (cycle) return cycle;
  }
  return null;
}

const named = (cycle: string[] | null) => (cycle ? cycle.join(" → ") : "no cycle");

describe("the features' imports", () => {
  it("every source folder is a layer or a feature of the lint's door rules", () => {
    const known = new Set([...LAYERS, ...lintFeatures()]);
    expect(sourceFolders().filter((folder) => !known.has(folder))).toEqual([]);
    expect(lintFeatures().filter((feature) => !sourceFolders().includes(feature))).toEqual([]);
  });

  it("run one way: no feature reaches itself through others", () => {
    const graph = featureGraph(lintFeatures());
    expect([...graph.values()].some((targets) => targets.size > 0)).toBe(true);
    expect(named(cycleOf(graph))).toBe("no cycle");
  });

  it("a cycle is named feature by feature", () => {
    const graph = new Map([
      ["a", new Set(["b"])],
      ["b", new Set(["c"])],
      ["c", new Set(["b"])],
      ["d", new Set(["a"])],
    ]);
    expect(named(cycleOf(graph))).toBe("b → c → b");
    expect(
      named(
        cycleOf(
          new Map([
            ["a", new Set(["b"])],
            ["b", new Set<string>()],
          ]),
        ),
      ),
    ).toBe("no cycle");
  });
});
