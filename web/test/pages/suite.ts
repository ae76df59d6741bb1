// What every page-test file shares: one world (the asset server, the
// stand-in, Chromium) for the file, and each page a test opens checked after
// it: no policy violation, page error or request off 127.0.0.1; a screen of
// its own (audited) has no WCAG A/AA finding either.

import { afterAll, afterEach, beforeAll, beforeEach, expect } from "vitest";

import { openPage, startWorld, type Opened, type World } from "./harness";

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

  beforeAll(async () => {
    world = await startWorld();
  });
  afterAll(async () => {
    await world?.close();
  });
  beforeEach(() => {
    seenBefore = required().standIn.requests().length;
  });
  afterEach(async () => {
    const pages = opened;
    const audits = audited;
    const everyPage = auditAll;
    opened = [];
    audited = new Set();
    auditAll = false;
    for (const page of pages) {
      expect(page.faults).toEqual([]);
      if (everyPage || audits.has(page)) expect(await page.accessibility()).toEqual([]);
      await page.context.close();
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
    requests: () => required().standIn.requests().slice(seenBefore).filter((r) => r.method !== "OPTIONS"),
  };
}
