import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createDataStore, DATA_STORE_RECORD, DAY_MS, TIME_TO_LIVE_MS, type Collection, type DataStoreHook } from "../../data/dataStore";
import { createIdbStorage, type TextStorage } from "../../data/idbStorage";
import type { Meeting } from "../../data/meeting";
import { projectionOf, serialiseRecord } from "../../data/storeRecord";
import type { StoreSources } from "../../data/storeSources";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { refusal } from "./support/refusals";

beforeEach(() => {
  localStorage.clear();
  installMockBridge();
});
afterEach(() => removeMockBridge());

const START = Date.parse("2026-06-01T12:00:00Z");
let time = START;
const now = () => time;
beforeEach(() => {
  time = START;
});

const meeting = (id: string, extra: Partial<Meeting> = {}): Meeting => ({
  id,
  title: `Réunion ${id}`,
  created_at: new Date(START - Number(id.replace(/\D/g, "") || 0) * 60_000).toISOString(),
  ...extra,
});
const meetings = (count: number, prefix = "m") => Array.from({ length: count }, (_, i) => meeting(`${prefix}${i + 1}`));

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

// Sources answering from a table the test changes; every call counted.
function fakeSources() {
  const answers: Record<Collection, () => Promise<unknown[]>> = {
    meetings: () => Promise.resolve(meetings(3)),
    sharedMeetings: () => Promise.resolve(meetings(2, "s")),
    templates: () => Promise.resolve([{ id: "t1", name: "Standard" }]),
    folders: () => Promise.resolve([{ id: "f1", name: "Clients" }]),
    contacts: () => Promise.resolve([{ id: "c1" }]),
  };
  const calls: Record<Collection, number> = { meetings: 0, sharedMeetings: 0, templates: 0, folders: 0, contacts: 0 };
  const ask = (collection: Collection) => {
    calls[collection] += 1;
    return answers[collection]();
  };
  const sources: StoreSources = {
    meetings: () => ask("meetings") as Promise<Meeting[]>,
    sharedMeetings: () => ask("sharedMeetings") as Promise<Meeting[]>,
    templates: async () => ({ templates: (await ask("templates")) as never, default_template_id: "t1" }),
    folders: () => ask("folders") as Promise<never>,
    contacts: () => ask("contacts") as Promise<never>,
  };
  return { sources, answers, calls };
}

async function hydrated(store: DataStoreHook): Promise<void> {
  if (store.persist.hasHydrated()) return;
  await new Promise<void>((resolve) => {
    const stop = store.persist.onFinishHydration(() => {
      stop();
      resolve();
    });
  });
}

async function makeStore(options: { storage?: TextStorage; sources?: StoreSources; beforeMerge?: () => Promise<void> } = {}) {
  const fake = fakeSources();
  const storage = options.storage ?? createIdbStorage({ indexedDB: () => new IDBFactory() });
  const store = createDataStore({
    sources: options.sources ?? fake.sources,
    storage,
    now,
    whenIdle: (task) => task(),
    ...(options.beforeMerge ? { beforeMerge: options.beforeMerge } : {}),
  });
  await hydrated(store);
  return { store, storage, ...fake };
}

const fetchOf = (store: DataStoreHook, collection: Collection, force = false): Promise<unknown[]> => {
  const state = store.getState();
  const fetches = {
    meetings: state.fetchMeetings,
    sharedMeetings: state.fetchSharedMeetings,
    templates: state.fetchTemplates,
    folders: state.fetchFolders,
    contacts: state.fetchContacts,
  };
  return fetches[collection](force);
};
const invalidateOf = (store: DataStoreHook, collection: Collection) => {
  const state = store.getState();
  const invalidations = {
    meetings: state.invalidateMeetings,
    sharedMeetings: state.invalidateSharedMeetings,
    templates: state.invalidateTemplates,
    folders: state.invalidateFolders,
    contacts: state.invalidateContacts,
  };
  invalidations[collection]();
};
const metaOf = (store: DataStoreHook, collection: Collection) => store.getState()[`${collection}Meta`];
const listOf = (store: DataStoreHook, collection: Collection) => store.getState()[collection] as unknown[];

const ALL: Collection[] = ["meetings", "sharedMeetings", "templates", "folders", "contacts"];

describe("time-to-live and invalidation", () => {
  it.each([
    ["meetings", 30_000],
    ["sharedMeetings", 60_000],
    ["templates", 300_000],
    ["folders", 120_000],
    ["contacts", 600_000],
  ] as const)("%s: kept %i ms, asked again after it, after an invalidation and when forced", async (collection, ttl) => {
    expect(TIME_TO_LIVE_MS[collection]).toBe(ttl);
    const { store, calls } = await makeStore();
    await fetchOf(store, collection);
    expect(metaOf(store, collection)).toEqual({ status: "fresh", lastFetch: START, error: null });
    time = START + ttl;
    await fetchOf(store, collection);
    expect(calls[collection]).toBe(1);
    expect(store.getState().isStale(collection)).toBe(false);
    time = START + ttl + 1;
    expect(store.getState().isStale(collection)).toBe(true);
    await fetchOf(store, collection);
    expect(calls[collection]).toBe(2);
    invalidateOf(store, collection);
    expect(metaOf(store, collection).status).toBe("stale");
    await fetchOf(store, collection);
    expect(calls[collection]).toBe(3);
    await fetchOf(store, collection, true);
    expect(calls[collection]).toBe(4);
  });

  it("invalidateAll turns every collection stale and changes nothing else", async () => {
    const { store } = await makeStore();
    await store.getState().fetchAll();
    store.getState().invalidateAll();
    for (const collection of ALL) {
      expect(metaOf(store, collection)).toEqual({ status: "stale", lastFetch: START, error: null });
      expect(listOf(store, collection).length).toBeGreaterThan(0);
    }
  });
});

describe("fetches under way", () => {
  it.each(["meetings", "sharedMeetings"] as const)("%s: callers during a fetch share its one request and its list", async (collection) => {
    const { store, answers, calls } = await makeStore();
    const reply = deferred<unknown[]>();
    answers[collection] = () => reply.promise;
    const first = fetchOf(store, collection);
    const second = fetchOf(store, collection, true);
    expect(metaOf(store, collection).status).toBe("loading");
    reply.resolve(meetings(4));
    const [a, b] = await Promise.all([first, second]);
    expect(calls[collection]).toBe(1);
    expect(b).toBe(a);
    expect(a).toHaveLength(4);
    await fetchOf(store, collection, true);
    expect(calls[collection]).toBe(2);
  });

  it.each(["meetings", "sharedMeetings"] as const)("%s: a listener asking again when the fetch starts joins it", async (collection) => {
    const { store, calls } = await makeStore();
    const stop = store.subscribe(() => void fetchOf(store, collection, true));
    await fetchOf(store, collection);
    stop();
    expect(calls[collection]).toBe(1);
  });

  it.each(["templates", "folders", "contacts"] as const)("%s: a call during the first fetch gets the empty list; a call during a refresh asks again", async (collection) => {
    const { store, answers, calls } = await makeStore();
    const reply = deferred<unknown[]>();
    answers[collection] = () => reply.promise;
    const first = fetchOf(store, collection);
    expect(metaOf(store, collection).status).toBe("loading");
    expect(await fetchOf(store, collection, true)).toEqual([]);
    expect(calls[collection]).toBe(1);
    reply.resolve([{ id: "x1" }]);
    await first;
    const refresh = deferred<unknown[]>();
    answers[collection] = () => refresh.promise;
    const second = fetchOf(store, collection, true);
    expect(metaOf(store, collection).status).toBe("stale");
    answers[collection] = () => Promise.resolve([{ id: "x3" }]);
    await fetchOf(store, collection, true);
    expect(calls[collection]).toBe(3);
    refresh.resolve([{ id: "x2" }]);
    await second;
    expect(listOf(store, collection)).toEqual([{ id: "x2" }]);
  });

  it("a fetch at the start shows the meetings first and the rest later", async () => {
    const fake = fakeSources();
    const later: (() => void)[] = [];
    const store = createDataStore({
      sources: fake.sources,
      storage: createIdbStorage({ indexedDB: () => new IDBFactory() }),
      now,
      whenIdle: (task) => later.push(task),
    });
    await store.getState().fetchAllProgressive();
    expect(fake.calls).toEqual({ meetings: 1, sharedMeetings: 1, templates: 0, folders: 0, contacts: 0 });
    later.forEach((task) => task());
    expect(fake.calls).toEqual({ meetings: 1, sharedMeetings: 1, templates: 1, folders: 1, contacts: 1 });
  });
});

describe("the three small lists at idle time", () => {
  it.each([
    ["an idle callback", true, 0],
    ["no idle callback", false, 100],
  ] as const)("with %s, they are asked after the first two", async (_name, hasIdle, delay) => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    const idle: [() => void, unknown][] = [];
    vi.stubGlobal("requestIdleCallback", hasIdle ? (task: () => void, options: unknown) => idle.push([task, options]) : undefined);
    try {
      const fake = fakeSources();
      const store = createDataStore({ sources: fake.sources, storage: createIdbStorage({ indexedDB: () => null }), now });
      await store.getState().fetchAllProgressive();
      expect(fake.calls.templates).toBe(0);
      if (hasIdle) {
        expect(idle.map(([, options]) => options)).toEqual([{ timeout: 3_000 }]);
        idle[0]?.[0]();
      } else {
        await vi.advanceTimersByTimeAsync(delay - 1);
        expect(fake.calls.templates).toBe(0);
        await vi.advanceTimersByTimeAsync(1);
      }
      expect(fake.calls).toEqual({ meetings: 1, sharedMeetings: 1, templates: 1, folders: 1, contacts: 1 });
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });
});

describe("empty answers", () => {
  it.each([
    ["meetings", 5, "stale", null],
    ["sharedMeetings", 5, "stale", null],
    ["templates", 0, "fresh", START],
    ["folders", 0, "fresh", START],
    ["contacts", 0, "fresh", START],
  ] as const)("%s held 5, answered none: %i kept, status %s, lastFetch %s", async (collection, kept, status, lastFetch) => {
    const { store, answers } = await makeStore();
    answers[collection] = () => Promise.resolve(meetings(5));
    await fetchOf(store, collection);
    answers[collection] = () => Promise.resolve([]);
    const list = await fetchOf(store, collection, true);
    expect(list).toHaveLength(kept);
    expect(listOf(store, collection)).toHaveLength(kept);
    expect(metaOf(store, collection)).toEqual({ status, lastFetch, error: null });
  });

  it("an empty first answer leaves the meetings fresh and empty", async () => {
    const { store, answers } = await makeStore();
    answers.meetings = () => Promise.resolve([]);
    expect(await store.getState().fetchMeetings()).toEqual([]);
    expect(store.getState().meetingsMeta).toEqual({ status: "fresh", lastFetch: START, error: null });
  });

  it("templates keep the backend's default template, or none", async () => {
    const { store } = await makeStore();
    await store.getState().fetchTemplates();
    expect(store.getState().defaultTemplateId).toBe("t1");
  });
});

describe("failures keep the list and resolve", () => {
  it.each(
    ALL.flatMap((collection) => [
      [collection, () => new Error("Serveur indisponible"), "Serveur indisponible"],
      [collection, () => refusal(500, { detail: "refusé" }), "refusé"],
      [collection, () => refusal(422, { detail: [{ msg: "refusé" }] }), "Erreur inconnue"],
    ]) as [Collection, () => unknown, string][],
  )("%s failing (case %#): list kept, status error, message %s", async (collection, failure, message) => {
    const { store, answers } = await makeStore();
    await fetchOf(store, collection);
    const held = listOf(store, collection);
    const given = await failure();
    answers[collection] = () => Promise.reject(given as Error);
    await expect(fetchOf(store, collection, true)).resolves.toBe(held);
    expect(listOf(store, collection)).toBe(held);
    expect(metaOf(store, collection)).toEqual({ status: "error", lastFetch: START, error: message });
    answers[collection] = () => Promise.resolve([meeting("m9")]);
    await fetchOf(store, collection);
    expect(metaOf(store, collection).status).toBe("fresh");
  });
});

describe("persistence", () => {
  const envelope = (state: unknown, version = 0) => JSON.stringify({ state, version });

  it.each([
    ["lists held", "stale", 3],
    ["lists empty", "idle", 0],
  ] as const)("after a restart with %s: shown at once as %s, and the first fetch asks again", async (_name, status, count) => {
    const storage = createIdbStorage({ indexedDB: () => new IDBFactory() });
    await storage.setItem(
      DATA_STORE_RECORD,
      envelope({
        meetings: meetings(count),
        sharedMeetings: meetings(count, "s"),
        templates: meetings(count, "t"),
        defaultTemplateId: "t1",
        folders: meetings(count, "f"),
        contacts: meetings(count, "c"),
        meetingsMeta: { lastFetch: START - 1_000, status: "fresh" },
        sharedMeetingsMeta: { lastFetch: START - 1_000 },
        templatesMeta: { lastFetch: START - 1_000 },
        foldersMeta: { lastFetch: START - 1_000 },
        contactsMeta: { lastFetch: START - 1_000 },
      }),
    );
    const { store, calls } = await makeStore({ storage });
    for (const collection of ALL) {
      expect(listOf(store, collection)).toHaveLength(count);
      expect(metaOf(store, collection)).toEqual({ status, lastFetch: START - 1_000, error: null });
    }
    expect(store.getState().defaultTemplateId).toBe("t1");
    await store.getState().fetchAll();
    expect(calls).toEqual({ meetings: 1, sharedMeetings: 1, templates: 1, folders: 1, contacts: 1 });
  });

  it("a record of another version is dropped", async () => {
    const storage = createIdbStorage({ indexedDB: () => new IDBFactory() });
    await storage.setItem(DATA_STORE_RECORD, envelope({ meetings: meetings(3) }, 1));
    const { store } = await makeStore({ storage });
    expect(store.getState().meetings).toEqual([]);
    expect(store.getState().meetingsMeta.status).toBe("idle");
  });

  it("the record holds no full transcript, no status and no error", async () => {
    const { store, storage, answers } = await makeStore();
    answers.sharedMeetings = () => Promise.resolve([meeting("s1", { transcript: [{ text: "x" }], transcription: "tout", transcript_text: "A: x" })]);
    await store.getState().fetchSharedMeetings();
    store.getState().addMeeting(meeting("m1", { transcription: "tout", transcript: { words: [] }, transcript_text: "A: bonjour", summary_text: "# Résumé" }));
    await store.persisted();
    const record = JSON.parse((await storage.getItem(DATA_STORE_RECORD)) ?? "null") as { version: number; state: Record<string, unknown> };
    expect(record.version).toBe(0);
    const state = record.state as { meetings: Meeting[]; sharedMeetings: Meeting[]; meetingsMeta: object; sharedMeetingsMeta: object };
    for (const kept of [...state.meetings, ...state.sharedMeetings]) {
      expect(kept).not.toHaveProperty("transcription");
      expect(kept).not.toHaveProperty("transcript");
      expect(kept).toHaveProperty("transcript_text");
    }
    expect(state.meetings[0]).toHaveProperty("summary_text", "# Résumé");
    expect(state.meetingsMeta).toEqual({ lastFetch: null });
    expect(state.sharedMeetingsMeta).toEqual({ lastFetch: START });
    // The store's own records keep their transcripts.
    expect(store.getState().meetings[0]).toHaveProperty("transcription", "tout");
  });

  it("changes made during a write are written once after it, with the latest state", async () => {
    const inner = createIdbStorage({ indexedDB: () => new IDBFactory() });
    const gates: Deferred<undefined>[] = [];
    const written: string[] = [];
    let running = 0;
    let most = 0;
    const storage: TextStorage = {
      getItem: (key) => inner.getItem(key),
      removeItem: (key) => inner.removeItem(key),
      async setItem(key, value) {
        running += 1;
        most = Math.max(most, running);
        const gate = deferred<undefined>();
        gates.push(gate);
        await gate.promise;
        await inner.setItem(key, value);
        written.push(value);
        running -= 1;
      },
    };
    const { store } = await makeStore({ storage });
    store.getState().addMeeting(meeting("m1"));
    for (const id of ["m2", "m3", "m4", "m5"]) store.getState().addMeeting(meeting(id));
    expect(gates).toHaveLength(1);
    gates[0]?.resolve(undefined);
    await expect.poll(() => gates.length).toBe(2);
    gates[1]?.resolve(undefined);
    await store.persisted();
    expect(most).toBe(1);
    expect(written).toHaveLength(2);
    const last = JSON.parse(written[1] ?? "") as { state: { meetings: Meeting[] } };
    expect(last.state.meetings.map((m) => m.id)).toEqual(["m5", "m4", "m3", "m2", "m1"]);
    expect(await inner.getItem(DATA_STORE_RECORD)).toBe(written[1]);
  });
});

describe("the record's text", () => {
  it.each([
    ["an empty store", {}],
    ["lists and fetch times", { meetings: meetings(3), sharedMeetings: meetings(2, "s"), templates: [{ id: "t1" }], defaultTemplateId: "t1" }],
    ["fields left undefined and nested values", { meetings: [meeting("m1", { context: undefined, speakers: [{ name: 'Zoé « la » "cheffe"' }], utterances: [] })] }],
  ] as const)("is JSON.stringify of the envelope for %s, also after patches", async (_name, state) => {
    const { store } = await makeStore();
    store.setState(state as never);
    const envelope = () => ({ state: projectionOf(store.getState()), version: 0 });
    expect(serialiseRecord(envelope())).toBe(JSON.stringify(envelope()));
    store.getState().addMeeting(meeting("m9", { title: "Nouvelle\nligne" }));
    store.getState().updateMeeting("m1", { title: "Renommée" });
    store.getState().evictOldTranscripts(0);
    expect(serialiseRecord(envelope())).toBe(JSON.stringify(envelope()));
  });

  it("a change of status alone writes nothing; a change of list or fetch time does", async () => {
    const inner = createIdbStorage({ indexedDB: () => new IDBFactory() });
    let writes = 0;
    const storage: TextStorage = { ...inner, setItem: (key, value) => ((writes += 1), inner.setItem(key, value)) };
    const { store, answers } = await makeStore({ storage });
    await store.getState().fetchAll();
    await store.persisted();
    const after = writes;
    store.getState().invalidateAll();
    answers.templates = () => Promise.reject(new Error("non"));
    await store.getState().fetchTemplates();
    expect(store.getState().evictOldTranscripts()).toBe(0);
    await store.persisted();
    expect(writes).toBe(after);
    store.getState().updateMeeting("m1", { title: "Renommée" });
    await store.persisted();
    expect(writes).toBe(after + 1);
    time += 1;
    await store.getState().fetchFolders(true);
    await store.persisted();
    expect(writes).toBe(after + 2);
  });
});

describe("thinning", () => {
  const texts = { transcript_text: "A: bonjour", summary_text: "# Résumé" };
  const daysAgo = (days: number) => new Date(START - days * DAY_MS).toISOString();

  it.each([
    ["created 61 days ago", true, { created_at: daysAgo(61) }],
    ["created 59 days ago", false, { created_at: daysAgo(59) }],
    ["without created_at", false, {}],
    ["with an unreadable date", false, { created_at: "hier" }],
    ["dated at the epoch", false, { created_at: new Date(0).toISOString() }],
  ] as const)("evictOldTranscripts(60): a meeting %s, thinned: %s", async (_name, thinned, dates) => {
    const { store } = await makeStore();
    store.setState({ meetings: [{ id: "m1", ...texts, ...dates }], sharedMeetings: [{ id: "s1", is_shared: true, ...texts, ...dates }] });
    expect(store.getState().evictOldTranscripts()).toBe(thinned ? 1 : 0);
    for (const kept of [store.getState().meetings[0], store.getState().sharedMeetings[0]]) {
      expect(kept?.transcript_text).toBe(thinned ? undefined : texts.transcript_text);
      expect(kept?.summary_text).toBe(thinned ? undefined : texts.summary_text);
    }
  });

  it("clearOfflineContent thins every meeting and counts the own ones holding texts", async () => {
    const { store } = await makeStore();
    store.setState({
      meetings: [{ id: "m1", ...texts }, { id: "m2", summary_text: "x" }, { id: "m3" }],
      sharedMeetings: [{ id: "s1", ...texts }],
    });
    expect(store.getState().clearOfflineContent()).toBe(2);
    for (const kept of [...store.getState().meetings, ...store.getState().sharedMeetings]) {
      expect(kept).not.toHaveProperty("transcript_text");
      expect(kept).not.toHaveProperty("summary_text");
    }
  });
});

describe("a list read again", () => {
  // Each answer made of new objects, as a reply parsed again.
  const fresh = (list: Meeting[]) => () => Promise.resolve(structuredClone(list));

  it.each(["meetings", "sharedMeetings"] as const)("%s: an answer that reads the same keeps the held list; of a changed one only the changed record is new", async (collection) => {
    const { store, answers } = await makeStore();
    const listed = meetings(3);
    answers[collection] = fresh(listed);
    await fetchOf(store, collection);
    const held = listOf(store, collection);
    await fetchOf(store, collection, true);
    expect(listOf(store, collection)).toBe(held);
    answers[collection] = fresh(listed.map((m) => (m.id === "m2" ? { ...m, title: "Renommée" } : m)));
    await fetchOf(store, collection, true);
    const list = listOf(store, collection) as Meeting[];
    expect(list).not.toBe(held);
    expect(list.map((m) => m.title)).toEqual(["Réunion m1", "Renommée", "Réunion m3"]);
    expect([list[0] === held[0], list[1] === held[1], list[2] === held[2]]).toEqual([true, false, true]);
  });

  it.each([
    ["the same nested values in new objects", { speakers: [{ name: "Léa" }] }, { speakers: [{ name: "Léa" }] }, true],
    ["a member left undefined, or missing", { context: undefined }, {}, true],
    ["a nested value changed", { speakers: [{ name: "Léa" }] }, { speakers: [{ name: "Hugo" }] }, false],
    ["a nested list grown", { speakers: [{ name: "Léa" }] }, { speakers: [{ name: "Léa" }, { name: "Hugo" }] }, false],
    ["a member added", {}, { context: "Budget" }, false],
    ["a member gone", { context: "Budget" }, {}, false],
    ["a number become text", { duration: 60 }, { duration: "60" }, false],
    ["a list become an object", { utterances: [] }, { utterances: {} }, false],
    ["null become an object", { permissions: null }, { permissions: {} }, false],
  ] as const)("a record with %s is kept: %s", async (_name, before, after, kept) => {
    const { store, answers } = await makeStore();
    answers.meetings = fresh([meeting("m1", before as Partial<Meeting>)]);
    await store.getState().fetchMeetings();
    const held = store.getState().meetings[0];
    answers.meetings = fresh([meeting("m1", after as Partial<Meeting>)]);
    await store.getState().fetchMeetings(true);
    expect(store.getState().meetings[0] === held).toBe(kept);
  });

  it("the answer newest first, undated last, meetings of the same time in the answer's order", async () => {
    const { store, answers } = await makeStore();
    const dated = (id: string, created_at?: string): Meeting => ({ id, ...(created_at ? { created_at } : {}) });
    answers.meetings = () =>
      Promise.resolve([
        dated("old", "2026-05-01T09:00:00Z"),
        dated("undated"),
        dated("tie-1", "2026-05-20T09:00:00Z"),
        dated("new", "2026-05-30T09:00:00Z"),
        dated("tie-2", "2026-05-20T09:00:00Z"),
        dated("unreadable", "hier"),
      ]);
    await store.getState().fetchMeetings();
    expect(store.getState().meetings.map((m) => m.id)).toEqual(["new", "tie-1", "tie-2", "old", "undated", "unreadable"]);
  });

  it("the answer is laid over the list held once the page's next task comes: a meeting added meanwhile stays", async () => {
    const gate = deferred<undefined>();
    let asked = false;
    const { store, answers } = await makeStore({
      beforeMerge: () => {
        asked = true;
        return gate.promise;
      },
    });
    answers.meetings = fresh(meetings(2));
    const fetching = store.getState().fetchMeetings();
    await expect.poll(() => asked).toBe(true);
    expect(store.getState().meetings).toEqual([]);
    store.getState().addMeeting({ id: "optimistic-1", title: "Nouvelle", created_at: new Date(START).toISOString() });
    gate.resolve(undefined);
    await fetching;
    expect(store.getState().meetings.map((m) => m.id)).toEqual(["optimistic-1", "m1", "m2"]);
  });

  it("a patch that changes nothing leaves both lists as they are and writes nothing", async () => {
    const inner = createIdbStorage({ indexedDB: () => new IDBFactory() });
    let writes = 0;
    const storage: TextStorage = { ...inner, setItem: (key, value) => ((writes += 1), inner.setItem(key, value)) };
    const { store } = await makeStore({ storage });
    await store.getState().fetchAll();
    store.setState({ sharedMeetings: [...store.getState().sharedMeetings, meeting("m1")] });
    await store.persisted();
    const before = { meetings: store.getState().meetings, sharedMeetings: store.getState().sharedMeetings, writes };
    store.getState().updateMeeting("m1", { ...meeting("m1") });
    await store.persisted();
    expect({ meetings: store.getState().meetings, sharedMeetings: store.getState().sharedMeetings, writes }).toEqual(before);
    expect(store.getState().meetings).toBe(before.meetings);
    expect(store.getState().sharedMeetings).toBe(before.sharedMeetings);
  });
});

describe("patches", () => {
  it("meeting patches act on both lists; lookups try the own meetings first", async () => {
    const { store } = await makeStore();
    await store.getState().fetchAll();
    const state = () => store.getState();
    state().addMeeting(meeting("new"));
    state().addMeeting(meeting("new"));
    expect(
      state()
        .meetings.map((m) => m.id)
        .slice(0, 2),
    ).toEqual(["new", "new"]);
    store.setState({ sharedMeetings: [...state().sharedMeetings, meeting("m1", { title: "partagée" })] });
    state().updateMeeting("m1", { title: "Renommée" });
    expect(state().getMeetingById("m1")?.title).toBe("Renommée");
    expect(state().sharedMeetings.find((m) => m.id === "m1")?.title).toBe("Renommée");
    expect(state().getMeetingById("s1")?.id).toBe("s1");
    state().removeMeeting("m1");
    expect(state().getMeetingById("m1")).toBeUndefined();
  });

  it.each([
    ["templates", "addTemplate", "updateTemplate", "removeTemplate", "getTemplateById"],
    ["folders", "addFolder", "updateFolder", "removeFolder", "getFolderById"],
  ] as const)("%s: added first, merged, removed", async (collection, add, update, remove, get) => {
    const { store } = await makeStore();
    await fetchOf(store, collection);
    const state = () => store.getState();
    state()[add]({ id: "n1", name: "Nouveau" } as never);
    expect((listOf(store, collection)[0] as { id: string }).id).toBe("n1");
    state()[update]("n1", { color: "#112233" });
    expect(state()[get]("n1")).toEqual({ id: "n1", name: "Nouveau", color: "#112233" });
    state()[remove]("n1");
    expect(state()[get]("n1")).toBeUndefined();
  });

  it("reset empties every list and returns every collection to idle", async () => {
    const { store } = await makeStore();
    await store.getState().fetchAll();
    store.getState().reset();
    for (const collection of ALL) {
      expect(listOf(store, collection)).toEqual([]);
      expect(metaOf(store, collection)).toEqual({ status: "idle", lastFetch: null, error: null });
    }
    expect(store.getState().defaultTemplateId).toBeNull();
  });
});
