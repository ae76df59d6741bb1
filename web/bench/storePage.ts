// The page side of the client store's benchmark (bench/store.bench.mjs):
// the real store over the real IndexedDB storage, with made-up lists in
// place of the backend. It draws the first rows of the meetings once the
// store is rehydrated, and counts the storage's writes under way.

import { createDataStore, type DataStoreHook } from "../data/dataStore";
import { idbStorage, type TextStorage } from "../data/idbStorage";
import type { Meeting } from "../data/meeting";
import { projectionOf } from "../data/storeRecord";

const summary = "Résumé de la réunion : décisions, actions et points ouverts. ".repeat(40).slice(0, 2048);

export function makeMeetings(count: number, round = 0): Meeting[] {
  const start = Date.parse("2026-01-01T09:00:00Z");
  return Array.from({ length: count }, (_, i) => ({
    id: `m${String(i)}`,
    title: i === 0 ? `Réunion 0 (tour ${String(round)})` : `Réunion ${String(i)}`,
    name: `Réunion ${String(i)}`,
    created_at: new Date(start + (count - i) * 60_000).toISOString(),
    transcript_status: "completed",
    transcription_status: "completed",
    summary_status: "completed",
    summary_text: summary,
    duration_seconds: 1_800,
    duration: 1_800,
    audio_duration: 1_800,
    speakers_count: 3,
    speaker_count: 3,
    participants: 3,
  }));
}

// The storage's writes: how many run now, the most at once, how many ran,
// and how long the last one took in the storage (IndexedDB) alone.
export const writes = { running: 0, most: 0, done: 0, requested: 0, lastStorageMs: 0 };

const countingStorage: TextStorage = {
  getItem: (key) => idbStorage.getItem(key),
  removeItem: (key) => idbStorage.removeItem(key),
  async setItem(key, value) {
    writes.running += 1;
    writes.most = Math.max(writes.most, writes.running);
    const started = performance.now();
    try {
      await idbStorage.setItem(key, value);
    } finally {
      writes.lastStorageMs = performance.now() - started;
      writes.running -= 1;
      writes.done += 1;
    }
  },
};

let round = 0;
export const store: DataStoreHook = createDataStore({
  sources: {
    meetings: () => Promise.resolve(makeMeetings(10_000, ++round)),
    sharedMeetings: () => Promise.resolve([]),
    templates: () => Promise.resolve({ templates: [], defaultTemplateId: null }),
    folders: () => Promise.resolve([]),
    contacts: () => Promise.resolve([]),
  },
  storage: countingStorage,
});
store.subscribe(() => {
  writes.requested += 1;
});

const firstContentfulPaint = new Promise<number | null>((resolve) => {
  new PerformanceObserver((entries) => {
    const paint = entries.getEntriesByName("first-contentful-paint")[0];
    if (paint) resolve(paint.startTime);
  }).observe({ type: "paint", buffered: true });
  setTimeout(() => resolve(null), 5_000);
});

// Milliseconds since the page's start at which the rehydrated rows were
// painted (the frame after the one that drew them), and the first paint.
export const painted: Promise<{ rows: number; paintedAt: number; firstContentfulPaint: number | null; hydratedAt: number }> = new Promise((resolve) => {
  const draw = () => {
    const hydratedAt = performance.now();
    const list = document.createElement("ul");
    for (const meeting of store.getState().meetings.slice(0, 50)) {
      const row = document.createElement("li");
      row.textContent = `${meeting.title ?? ""} · ${meeting.created_at ?? ""}`;
      list.append(row);
    }
    document.body.append(list);
    requestAnimationFrame(() =>
      setTimeout(() => {
        const paintedAt = performance.now();
        void firstContentfulPaint.then((paint) => resolve({ rows: store.getState().meetings.length, paintedAt, firstContentfulPaint: paint, hydratedAt }));
      }, 0),
    );
  };
  if (store.persist.hasHydrated()) draw();
  else store.persist.onFinishHydration(draw);
});

export async function seed(count: number): Promise<number> {
  store.setState({ meetings: makeMeetings(count) });
  await store.persisted();
  return idbStorage.size();
}

// One change until its record is written, in milliseconds: in all; the
// change's own call (the update, the projection and the record's text,
// which the first write of a change makes at once); what a whole
// JSON.stringify of the record takes, for comparison; the storage's write.
export async function oneChange(index: number): Promise<{ total: number; change: number; serialisation: number; storage: number }> {
  const started = performance.now();
  store.getState().updateMeeting("m1", { title: `Renommée ${String(index)}` });
  const changed = performance.now();
  await store.persisted();
  const total = performance.now() - started;
  const serialising = performance.now();
  JSON.stringify({ state: projectionOf(store.getState()), version: 0 });
  const serialisation = performance.now() - serialising;
  return { total, change: changed - started, serialisation, storage: writes.lastStorageMs };
}

export function startPolling(everyMs: number): void {
  setInterval(() => void store.getState().fetchMeetings(true), everyMs);
}

export const persisted = (): Promise<void> => store.persisted();
