// The store's record written through a text storage with at most one write
// under way: a change made while a write runs is written once that write
// ends, with the latest state (the changes in between are not written one
// by one). A state whose record would read the same as the last one asked
// for is not written again.

import type { PersistStorage, StorageValue } from "zustand/middleware";

import type { TextStorage } from "./idbStorage";

export interface SingleWriteStorage<S> extends PersistStorage<S> {
  // Resolves once nothing is being written and nothing waits to be.
  settled(): Promise<void>;
}

export interface RecordFormat<S> {
  // The record's text (JSON.stringify of the envelope, or the same text
  // made faster).
  serialise(value: StorageValue<S>): string;
  // Whether two states give the same record.
  same(previous: S, next: S): boolean;
}

export function createSingleWriteStorage<S>(storage: TextStorage, format: Partial<RecordFormat<S>> = {}): SingleWriteStorage<S> {
  const serialise = format.serialise ?? ((value: StorageValue<S>) => JSON.stringify(value));
  const same = format.same ?? (() => false);
  let waiting: { name: string; value: StorageValue<S> } | null = null;
  let last: { name: string; value: StorageValue<S> } | null = null;
  let writing: Promise<void> | null = null;

  async function drain(): Promise<void> {
    while (waiting) {
      const { name, value } = waiting;
      waiting = null;
      try {
        await storage.setItem(name, serialise(value));
      } catch {
        // The storage logs its own failures; the store goes on in memory.
      }
    }
    writing = null;
  }

  return {
    async getItem(name) {
      const text = await storage.getItem(name);
      if (text === null) return null;
      try {
        return JSON.parse(text) as StorageValue<S>;
      } catch {
        return null;
      }
    },
    setItem(name, value) {
      if (last?.name === name && last.value.version === value.version && same(last.value.state, value.state)) {
        return writing ?? Promise.resolve();
      }
      last = { name, value };
      waiting = { name, value };
      writing ??= drain();
      return writing;
    },
    removeItem: (name) => {
      last = null;
      return storage.removeItem(name);
    },
    async settled() {
      while (writing) await writing;
    },
  };
}
