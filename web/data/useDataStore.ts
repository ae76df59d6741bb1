// The page's own client store: its lists read from the backend and kept in
// the page's IndexedDB.

import { createDataStore } from "./dataStore";
import { idbStorage } from "./idbStorage";
import { storeSources } from "./storeSources";

export const useDataStore = createDataStore({ sources: storeSources, storage: idbStorage });
