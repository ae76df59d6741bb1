// The page side of the client store's benchmark (bench/store.bench.mjs):
// the real store over the real IndexedDB storage, with made-up lists in
// place of the backend. It draws the first rows of the meetings once the
// store is rehydrated, and counts the storage's writes under way.

import { createDataStore, type DataStoreHook } from "../data/dataStore";
import { idbStorage, type TextStorage } from "../data/idbStorage";
import type { Meeting } from "../data/meeting";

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

// The storage's writes: how many run now, the most at once, how many ran.
export const writes = { running: 0, most: 0, done: 0, requested: 0 };

const countingStorage: TextStorage = {
  getItem: (key) => idbStorage.getItem(key),
  removeItem: (key) => idbStorage.removeItem(key),
  async setItem(key, value) {
    writes.running += 1;
    writes.most = Math.max(writes.most, writes.running);
    try {
      await idbStorage.setItem(key, value);
    } finally {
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

// Milliseconds since the page's start at which the rehydrated rows were
// painted (the frame after the one that drew them), and the first paint.
export const painted: Promise<{ rows: number; paintedAt: number; firstContentfulPaint: number | null; hydratedAt: number }> =
  new Promise((resolve) => {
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
          const paint = performance.getEntriesByName("first-contentful-paint")[0];
          resolve({ rows: store.getState().meetings.length, paintedAt: performance.now(), firstContentfulPaint: paint?.startTime ?? null, hydratedAt });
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

// The time from one change to its record being written, in milliseconds.
export async function oneChange(index: number): Promise<number> {
  const started = performance.now();
  store.getState().updateMeeting("m1", { title: `Renommée ${String(index)}` });
  await store.persisted();
  return performance.now() - started;
}

export function startPolling(everyMs: number): void {
  setInterval(() => void store.getState().fetchMeetings(true), everyMs);
}

export const persisted = (): Promise<void> => store.persisted();
