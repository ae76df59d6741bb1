// The page's own client store: its lists read from the backend and kept in
// the page's IndexedDB.

import { createDataStore } from "./dataStore";
import { idbStorage } from "./idbStorage";
import { storeSources } from "./storeSources";

// The next task of the page (a message to itself: no timer, which a test's
// fake clock would hold back).
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

export const useDataStore = createDataStore({ sources: storeSources, storage: idbStorage, beforeMerge: nextTask });
