// A small text key–value store over one IndexedDB object store, with
// localStorage as the fallback when IndexedDB cannot be opened or written,
// and a one-time move of values that older versions kept in localStorage.
//
// The database is opened once per page life; the opening (failed or not)
// is shared by every call, so after a failed opening every call takes the
// localStorage path.

import { pageLogger } from "../shell/pageLogger";

export const IDB_NAME = "vantrel-store";
export const IDB_VERSION = 1;
export const IDB_STORE = "kv";

export interface TextStorage {
  getItem: (key: string) => Promise<string | null>;
  setItem: (key: string, value: string) => Promise<void>;
  removeItem: (key: string) => Promise<void>;
}

export interface IdbStorage extends TextStorage {
  // The sum of the lengths, in characters, of every text value held; 0
  // when anything fails.
  size: () => Promise<number>;
}

export interface IdbStorageParts {
  // The IndexedDB factory; null when there is none. Read when first needed.
  indexedDB?: () => IDBFactory | null | undefined;
  localStorage?: () => Storage | null | undefined;
}

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("IndexedDB request failed"));
  });
}

function transactionDone(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error ?? new Error("IndexedDB transaction failed"));
    transaction.onabort = () => reject(transaction.error ?? new Error("IndexedDB transaction aborted"));
  });
}

function openDatabase(factory: IDBFactory | null | undefined): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    if (!factory) {
      reject(new Error("IndexedDB unavailable"));
      return;
    }
    const request = factory.open(IDB_NAME, IDB_VERSION);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(IDB_STORE)) db.createObjectStore(IDB_STORE);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("IndexedDB open failed"));
    request.onblocked = () => reject(new Error("IndexedDB open blocked"));
  });
}

export function createIdbStorage(parts: IdbStorageParts = {}): IdbStorage {
  const factoryOf = parts.indexedDB ?? (() => (typeof indexedDB === "undefined" ? null : indexedDB));
  const localOf = parts.localStorage ?? (() => (typeof localStorage === "undefined" ? null : localStorage));
  let opening: Promise<IDBDatabase> | null = null;

  function database(): Promise<IDBDatabase> {
    if (!opening) {
      try {
        opening = openDatabase(factoryOf());
      } catch (error) {
        opening = Promise.reject(error instanceof Error ? error : new Error(String(error)));
      }
      // The shared opening may fail before anyone waits for it.
      opening.catch(() => undefined);
    }
    return opening;
  }

  async function idbRead(key: string): Promise<unknown> {
    const db = await database();
    return requestResult(db.transaction(IDB_STORE, "readonly").objectStore(IDB_STORE).get(key));
  }

  async function idbWrite(key: string, value: string): Promise<void> {
    const db = await database();
    const transaction = db.transaction(IDB_STORE, "readwrite");
    transaction.objectStore(IDB_STORE).put(value, key);
    await transactionDone(transaction);
  }

  async function idbDelete(key: string): Promise<void> {
    const db = await database();
    const transaction = db.transaction(IDB_STORE, "readwrite");
    transaction.objectStore(IDB_STORE).delete(key);
    await transactionDone(transaction);
  }

  const local = {
    get(key: string): string | null {
      try {
        return localOf()?.getItem(key) ?? null;
      } catch {
        return null;
      }
    },
    remove(key: string): void {
      try {
        localOf()?.removeItem(key);
      } catch {
        // Nothing more to do without localStorage.
      }
    },
  };

  return {
    async getItem(key) {
      let found: unknown;
      try {
        found = await idbRead(key);
      } catch (error) {
        pageLogger.warn("[idbStorage] getItem failed, fallback localStorage:", error);
        return local.get(key);
      }
      if (typeof found === "string") return found;
      const older = local.get(key);
      if (older === null) return null;
      pageLogger.info(`[idbStorage] migration localStorage→IDB pour ${key} (${older.length} chars)`);
      try {
        await idbWrite(key, older);
        local.remove(key);
      } catch (error) {
        pageLogger.warn("[idbStorage] migration write failed, fallback localStorage:", error);
      }
      return older;
    },

    async setItem(key, value) {
      try {
        await idbWrite(key, value);
      } catch (error) {
        pageLogger.warn("[idbStorage] setItem failed, fallback localStorage:", error);
        try {
          const storage = localOf();
          if (!storage) throw new Error("localStorage unavailable", { cause: error });
          storage.setItem(key, value);
        } catch (both) {
          pageLogger.error("[idbStorage] both IDB and localStorage failed:", both);
        }
      }
    },

    async removeItem(key) {
      try {
        await idbDelete(key);
      } catch (error) {
        pageLogger.warn("[idbStorage] removeItem failed:", error);
      }
      local.remove(key);
    },

    async size() {
      try {
        const db = await database();
        const values = await requestResult(db.transaction(IDB_STORE, "readonly").objectStore(IDB_STORE).getAll());
        return values.reduce<number>((sum, value) => sum + (typeof value === "string" ? value.length : 0), 0);
      } catch {
        return 0;
      }
    },
  };
}

// The page's own storage, over the page's IndexedDB and localStorage.
export const idbStorage: IdbStorage = createIdbStorage();

export const idbStorageSize = (): Promise<number> => idbStorage.size();
