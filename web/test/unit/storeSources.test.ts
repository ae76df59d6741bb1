import { beforeEach, expect, it, vi } from "vitest";

import type { BackendApi } from "../../shell/backendApi";

interface FakeBackend {
  valid: boolean;
  reply: unknown;
  calls: string[];
}
const backend = vi.hoisted((): FakeBackend => ({ valid: true, reply: undefined, calls: [] }));

vi.mock("../../shell/backend", () => {
  const get = (path: string) => {
    backend.calls.push(`GET ${path}`);
    return Promise.resolve(backend.reply);
  };
  return {
    backendApi: { baseUrl: "", get } as unknown as BackendApi,
    verifyTokenValidity: () => Promise.resolve(backend.valid),
  };
});

const { getAllMeetings } = await import("../../data/meetingsService");
const { readFolders, storeSources } = await import("../../data/storeSources");
const { createDataStore } = await import("../../data/dataStore");
const { createIdbStorage } = await import("../../data/idbStorage");
const { backendApi } = await import("../../shell/backend");

beforeEach(() => {
  backend.valid = true;
  backend.reply = undefined;
  backend.calls = [];
  localStorage.clear();
});

it("the meetings come back normalised", async () => {
  backend.reply = [{ id: "m1", name: "Point", transcript_status: "completed", duration: 90, participants: 3 }];
  const [meeting] = await getAllMeetings();
  expect(backend.calls).toEqual(["GET /simple/meetings/"]);
  expect(meeting).toMatchObject({ title: "Point", transcription_status: "completed", duration_seconds: 90, audio_duration: 90, speakers_count: 3 });
});

it("a session no longer valid gives no meetings and asks nothing", async () => {
  backend.valid = false;
  expect(await getAllMeetings()).toEqual([]);
  expect(backend.calls).toEqual([]);
});

it.each([
  ["an object", { meetings: [] }],
  ["a text", "oups"],
  ["nothing", null],
])("a reply that is %s is refused", async (_name, reply) => {
  backend.reply = reply;
  await expect(getAllMeetings()).rejects.toThrow("Invalid API response format");
});

it("templates: the store's source is the template service's list", async () => {
  const reply = { templates: [{ id: "t1" }], default_template_id: "t1" };
  backend.reply = reply;
  expect(await storeSources.templates()).toBe(reply);
  expect(backend.calls).toEqual(["GET /api/templates/"]);
});

it.each([
  ["the templates and the default", { templates: [{ id: "t1" }], default_template_id: "t1" }, [{ id: "t1" }], "t1"],
  ["a numeric default", { templates: [{ id: "7" }], default_template_id: 7 }, [{ id: "7" }], "7"],
  ["no default", { templates: [{ id: "t1" }] }, [{ id: "t1" }], null],
  ["no list", { default_template_id: null }, [], null],
  ["nothing", null, [], null],
])("templates: the store keeps a reply with %s", async (_name, reply, templates, defaultTemplateId) => {
  backend.reply = reply;
  const store = createDataStore({ sources: storeSources, storage: createIdbStorage({ indexedDB: () => null }), whenIdle: (task) => task() });
  if (!store.persist.hasHydrated()) await new Promise<void>((resolve) => store.persist.onFinishHydration(() => resolve()));
  expect(await store.getState().fetchTemplates()).toEqual(templates);
  expect(store.getState()).toMatchObject({ templates, defaultTemplateId, templatesMeta: { status: "fresh", error: null } });
  expect(backend.calls).toEqual(["GET /api/templates/"]);
});

it.each([
  ["a folders member", { folders: [{ id: "f1" }] }, [{ id: "f1" }]],
  ["a list", [{ id: "f2" }], [{ id: "f2" }]],
  ["anything else", { total: 0 }, []],
])("folders: a reply with %s", async (_name, reply, folders) => {
  backend.reply = reply;
  expect(await readFolders(backendApi)).toEqual(folders);
  expect(backend.calls).toEqual(["GET /api/folders"]);
});
