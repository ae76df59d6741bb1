// The store's record written through a text storage with at most one write
// under way: a change made while a write runs is written once that write
// ends, with the latest state (the changes in between are not written one
// by one).

import type { PersistStorage, StorageValue } from "zustand/middleware";

import type { TextStorage } from "./idbStorage";

export interface SingleWriteStorage<S> extends PersistStorage<S> {
  // Resolves once nothing is being written and nothing waits to be.
  settled(): Promise<void>;
}

export function createSingleWriteStorage<S>(storage: TextStorage): SingleWriteStorage<S> {
  let waiting: { name: string; value: StorageValue<S> } | null = null;
  let writing: Promise<void> | null = null;

  async function drain(): Promise<void> {
    while (waiting) {
      const { name, value } = waiting;
      waiting = null;
      try {
        await storage.setItem(name, JSON.stringify(value));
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
      waiting = { name, value };
      writing ??= drain();
      return writing;
    },
    removeItem: (name) => storage.removeItem(name),
    async settled() {
      while (writing) await writing;
    },
  };
}
