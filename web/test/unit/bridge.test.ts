import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";

import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { emit, invoke, listen } from "../../platform/bridge";
import { COMMAND_ARGS } from "../../platform/commands";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

const web = join(import.meta.dirname, "../..");

let bridge: InstalledBridge;
beforeEach(() => {
  bridge = installMockBridge();
});
afterEach(removeMockBridge);

describe("the adapter", () => {
  it("turns a plain-text rejection into an Error of that text", async () => {
    bridge.desktop.answer("secure_get", () => {
      throw new Error("Secret Service unavailable");
    });
    const failure = await invoke("secure_get", { key: "auth_token" }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe("Secret Service unavailable");
  });

  it("refuses the pill what its window may not call, with the ACL text", async () => {
    removeMockBridge();
    installMockBridge({ window: "floating" });
    const failure = await invoke("plugin:deep-link|get_current").catch((e: unknown) => e);
    expect((failure as Error).message).toBe("Command plugin:deep-link|get_current not allowed by ACL");
  });

  it("delivers {event, id, payload} to every listener until it stops", async () => {
    const heard: unknown[] = [];
    const stop = await listen("deep-link", (event) => heard.push(event));
    await emit("floating-pill-start", null);
    bridge.desktop.emit("deep-link", "vantrel://meeting/1");
    stop();
    bridge.desktop.emit("deep-link", "vantrel://meeting/2");
    expect(heard).toEqual([{ event: "deep-link", id: 1, payload: "vantrel://meeting/1" }]);
  });
});

it("names the program's commands with their arguments, in its order", () => {
  const table = readFileSync(join(web, "../src/commands/command_table.cpp"), "utf8");
  const body = table.slice(table.indexOf("kCommands[] = {"), table.indexOf("// clang-format on"));
  const program = [...body.matchAll(/\{"([a-z_]+)", (?:Sync|Task)(?:, \{([^}]*)\})?/g)].map(([, name, args]) => [
    name,
    [...(args ?? "").matchAll(/(\w+)\("(\w+)"\)/g)].map(([, kind, key]) => `${key}:${kind}`),
  ]);
  const kinds: Record<string, string> = {
    text: "text",
    "text?": "optional_text",
    boolean: "boolean",
    "boolean?": "optional_boolean",
    number: "number",
    "integer?": "optional_integer",
    preferences: "preferences",
  };
  const page = Object.entries(COMMAND_ARGS).map(([name, args]) => [name, Object.entries(args).map(([key, kind]) => `${key}:${kinds[kind as string] ?? "?"}`)]);
  expect(page).toEqual(program);
  expect(page).toHaveLength(83);
});

it("leaves the bridge global to platform/bridge.ts alone", () => {
  const allowed = new Set(["platform/bridge.ts"]);
  const sources = readdirSync(web, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile() && /\.(ts|tsx|js|mjs)$/.test(e.name))
    .map((e) => relative(web, join(e.parentPath, e.name)))
    // The tests and the benchmarks play the program's side: they put a bridge in place.
    .filter((path) => !/^(node_modules|dist|test|bench)\//.test(path) && path !== "eslint.config.js");
  const touching = sources.filter((path) => readFileSync(join(web, path), "utf8").includes("__VANTREL__"));
  expect(touching.filter((path) => !allowed.has(path))).toEqual([]);
  expect(touching).toContain("platform/bridge.ts");
});
