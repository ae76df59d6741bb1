// A sign-out empties the client data store, in memory and in its IndexedDB
// record, as the page wires it.
import "fake-indexeddb/auto";

import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { wireSignOutDataReset } from "../../app/signOutData";
import { DATA_STORE_RECORD, emptyData } from "../../data/dataStore";
import { createIdbStorage } from "../../data/idbStorage";
import { projectionOf } from "../../data/storeRecord";
import { useDataStore } from "../../data/useDataStore";
import { logoutUser, setSignOutDataReset } from "../../shell/signOut";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

let bridge: InstalledBridge;
beforeEach(() => {
  localStorage.clear();
  bridge = installMockBridge();
});
afterEach(() => {
  vi.useRealTimers();
  removeMockBridge();
});

const meeting = (id: string) => ({ id, title: `Réunion ${id}`, created_at: "2026-03-12T09:00:00Z", transcript_text: "Bonjour" }) as never;

// The record as the next page would read it.
async function storedState(): Promise<unknown> {
  const text = await createIdbStorage().getItem(DATA_STORE_RECORD);
  return text === null ? null : (JSON.parse(text) as { state: unknown }).state;
}

async function holdingLists(): Promise<void> {
  const state = useDataStore.getState();
  state.addMeeting(meeting("m1"));
  state.addTemplate({ id: "t1", name: "Standard" } as never);
  state.addFolder({ id: "f1", name: "Clients" });
  useDataStore.setState({ sharedMeetings: [meeting("s1")], contacts: [{ id: "c1" }], defaultTemplateId: "t1" });
  await useDataStore.persisted();
  expect(await storedState()).toMatchObject({ meetings: [{ id: "m1" }], templates: [{ id: "t1" }], defaultTemplateId: "t1" });
}

it("after a sign-out the store's lists are empty and its record holds the empty projection", async () => {
  wireSignOutDataReset();
  await holdingLists();
  await logoutUser();
  const state = useDataStore.getState();
  expect([state.meetings, state.sharedMeetings, state.templates, state.folders, state.contacts, state.defaultTemplateId]).toEqual([[], [], [], [], [], null]);
  expect(state.meetingsMeta).toEqual({ status: "idle", lastFetch: null, error: null });
  expect(await storedState()).toEqual(projectionOf({ ...state, ...emptyData() }));
  // Written to IndexedDB itself, not to the fallback.
  expect(localStorage.getItem(DATA_STORE_RECORD)).toBeNull();
});

it("a reset that fails is logged and the sign-out goes on to delete the stored token", async () => {
  setSignOutDataReset(() => Promise.reject(new Error("base fermée")));
  await logoutUser();
  const warnings = bridge.desktop.callsOf("log_write").map((call) => String(call.args.message));
  expect(warnings.some((message) => message.startsWith("[authService] dataStore reset failed:") && message.includes("base fermée"))).toBe(true);
  expect(bridge.desktop.callsOf("secure_delete")).toHaveLength(1);
});

it("a reset that never ends holds the sign-out 2 s at most", async () => {
  vi.useFakeTimers();
  setSignOutDataReset(() => new Promise(() => undefined));
  let done = false;
  const out = logoutUser().then(() => {
    done = true;
  });
  await vi.advanceTimersByTimeAsync(1_900);
  expect(done).toBe(false);
  await vi.advanceTimersByTimeAsync(200);
  await out;
  expect(bridge.desktop.callsOf("secure_delete")).toHaveLength(1);
});
