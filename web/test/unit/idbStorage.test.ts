import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { createIdbStorage } from "../../data/idbStorage";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

let bridge: InstalledBridge;
beforeEach(() => {
  localStorage.clear();
  bridge = installMockBridge();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => removeMockBridge());

const logged = () => bridge.desktop.callsOf("log_write").map((call) => `${String(call.args.level)} ${String(call.args.message)}`);

// An IndexedDB that opens and reads but refuses every write.
function writesRefused(): IDBFactory {
  const factory = new IDBFactory();
  const open = factory.open.bind(factory);
  factory.open = (name, version) => {
    const request = open(name, version);
    request.addEventListener("success", () => {
      const db = request.result;
      const transaction = db.transaction.bind(db);
      db.transaction = (stores, mode, options) => {
        if (mode === "readwrite") throw new DOMException("disque plein", "QuotaExceededError");
        return transaction(stores, mode, options);
      };
    });
    return request;
  };
  return factory;
}

const refusingLocalStorage = {
  getItem: () => null,
  setItem: () => {
    throw new DOMException("plein", "QuotaExceededError");
  },
  removeItem: () => undefined,
} as unknown as Storage;

it.each([
  ["no IndexedDB", () => null],
  [
    "an IndexedDB that cannot be opened",
    () =>
      ({
        open: () => {
          throw new Error("interdit");
        },
      }) as unknown as IDBFactory,
  ],
])("with %s, every write goes to localStorage and every read comes from it", async (_name, factory) => {
  let opened = 0;
  const storage = createIdbStorage({
    indexedDB: () => {
      opened += 1;
      return factory();
    },
  });
  await storage.setItem("k", "valeur");
  expect(localStorage.getItem("k")).toBe("valeur");
  expect(await storage.getItem("k")).toBe("valeur");
  localStorage.setItem("k", "changée");
  expect(await storage.getItem("k")).toBe("changée");
  await storage.removeItem("k");
  expect(localStorage.getItem("k")).toBeNull();
  expect(await storage.getItem("k")).toBeNull();
  expect(await storage.size()).toBe(0);
  expect(opened).toBe(1);
  expect(logged().map((line) => line.split(":")[0])).toEqual([
    "WARN [idbStorage] setItem failed, fallback localStorage",
    "WARN [idbStorage] getItem failed, fallback localStorage",
    "WARN [idbStorage] getItem failed, fallback localStorage",
    "WARN [idbStorage] removeItem failed",
    "WARN [idbStorage] getItem failed, fallback localStorage",
  ]);
});

it("a value found only in localStorage moves into IndexedDB on its first read", async () => {
  const factory = new IDBFactory();
  localStorage.setItem("k", "ancienne");
  const storage = createIdbStorage({ indexedDB: () => factory });
  expect(await storage.getItem("k")).toBe("ancienne");
  expect(localStorage.getItem("k")).toBeNull();
  const later = createIdbStorage({ indexedDB: () => factory, localStorage: () => null });
  expect(await later.getItem("k")).toBe("ancienne");
  expect(logged()).toEqual([]);
});

it("a move that cannot be written leaves localStorage as it is and still answers", async () => {
  localStorage.setItem("k", "ancienne");
  const storage = createIdbStorage({ indexedDB: writesRefused });
  expect(await storage.getItem("k")).toBe("ancienne");
  expect(localStorage.getItem("k")).toBe("ancienne");
  expect(logged()).toEqual([expect.stringMatching(/^WARN \[idbStorage\] migration write failed, fallback localStorage: QuotaExceededError/)]);
});

it("a write refused by both IndexedDB and localStorage is logged as an error and lost", async () => {
  const storage = createIdbStorage({ indexedDB: writesRefused, localStorage: () => refusingLocalStorage });
  await expect(storage.setItem("k", "v")).resolves.toBeUndefined();
  expect(logged().map((line) => line.split(":")[0])).toEqual(["WARN [idbStorage] setItem failed, fallback localStorage", "ERROR [idbStorage] both IDB and localStorage failed"]);
});

it("an IndexedDB value wins over localStorage; removing takes the key from both", async () => {
  const storage = createIdbStorage({ indexedDB: () => new IDBFactory() });
  await storage.setItem("k", "neuve");
  localStorage.setItem("k", "ancienne");
  expect(await storage.getItem("k")).toBe("neuve");
  await storage.removeItem("k");
  expect(await storage.getItem("k")).toBeNull();
  expect(localStorage.getItem("k")).toBeNull();
});

it.each([
  ["nothing", [], 0],
  [
    "two values",
    [
      ["a", "abc"],
      ["b", "éééé"],
    ],
    7,
  ],
  [
    "a value written twice",
    [
      ["a", "abcdef"],
      ["a", "xy"],
    ],
    2,
  ],
] as const)("the size of %s is %i characters", async (_name, writes, size) => {
  const storage = createIdbStorage({ indexedDB: () => new IDBFactory() });
  for (const [key, value] of writes) await storage.setItem(key, value);
  expect(await storage.size()).toBe(size);
});
