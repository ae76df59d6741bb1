// What every page-test file shares: one world (the asset server, its
// worker's stand-in and Chromium) for the file, the stand-in reset before
// each test, and each page a test opens checked after it: no policy
// violation, page error or request off 127.0.0.1; a screen of its own
// (audited) has no WCAG A/AA finding either.

import { afterAll, afterEach, beforeAll, beforeEach, expect } from "vitest";

import { openPage, startWorld, type Opened, type World } from "./harness";
import { beginTest, endTest, timed } from "./timings";

// openPage's options, and `audit` for a screen of its own.
export type OpenOptions = NonNullable<Parameters<typeof openPage>[2]> & { audit?: boolean };

export interface PageSuite {
  world(): World;
  // Opens the page at `path`; checked clean (and audited when asked) after the test.
  open(path: string, options?: OpenOptions): Promise<Opened>;
  // The same for a page opened by another helper.
  adopt(opened: Opened, audit?: boolean): Opened;
  // Audits every page of this test, those opened and those to come.
  audit(): void;
  // The stand-in's log lines of this test's requests, preflights left out.
  requests(): ReturnType<World["standIn"]["requests"]>;
}

export function pageSuite(): PageSuite {
  let world: World | undefined;
  let opened: Opened[] = [];
  let audited = new Set<Opened>();
  let seenBefore = 0;
  let auditAll = false;

  let testStarted = 0;

  beforeAll(async () => {
    world = await startWorld();
  });
  afterAll(async () => {
    await world?.close();
  });
  beforeEach(async () => {
    testStarted = beginTest();
    // Each test starts from the stand-in as it starts: no script, no state.
    await required().standIn.reset();
    seenBefore = required().standIn.requests().length;
  });
  afterEach(async (context) => {
    const pages = opened;
    const audits = audited;
    const everyPage = auditAll;
    opened = [];
    audited = new Set();
    auditAll = false;
    try {
      for (const page of pages) {
        expect(page.faults).toEqual([]);
        if (everyPage || audits.has(page)) expect(await page.accessibility()).toEqual([]);
      }
    } finally {
      await timed("teardown", () => Promise.all(pages.map((page) => page.context.close())));
      const test = context.task;
      endTest(test.file.name, test.name, testStarted, test.result?.state ?? "unknown");
    }
  });

  const required = (): World => {
    if (!world) throw new Error("no world");
    return world;
  };
  const adopt = (page: Opened, audit = false): Opened => {
    opened.push(page);
    if (audit) audited.add(page);
    return page;
  };
  return {
    world: required,
    open: async (path, { audit, ...options } = {}) => adopt(await openPage(required(), path, options), audit),
    adopt,
    audit: () => {
      auditAll = true;
    },
    requests: () =>
      required()
        .standIn.requests()
        .slice(seenBefore)
        .filter((r) => r.method !== "OPTIONS"),
  };
}
