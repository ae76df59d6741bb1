import { beforeEach, expect, it } from "vitest";

import { guardDataStoreSize, resetSessionOnFirstLoad, SESSION_FLAG } from "../../shell/storageReset";

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

it.each([
  ["3 MiB", 3 * 1024 * 1024, false],
  ["2 MiB + 1 byte", 2 * 1024 * 1024 + 1, false],
  ["exactly 2 MiB", 2 * 1024 * 1024, true],
])("a %s data store with the session flag set: kept %s", (_name, bytes, kept) => {
  sessionStorage.setItem(SESSION_FLAG, "1");
  localStorage.setItem("vantrel-data-store", "x".repeat(bytes));
  guardDataStoreSize();
  resetSessionOnFirstLoad();
  expect(localStorage.getItem("vantrel-data-store") !== null).toBe(kept);
});

it("counts the store's size in UTF-8 bytes", () => {
  sessionStorage.setItem(SESSION_FLAG, "1");
  localStorage.setItem("vantrel-data-store", "é".repeat(1024 * 1024 + 1)); // 2 bytes each
  guardDataStoreSize();
  expect(localStorage.getItem("vantrel-data-store")).toBeNull();
});

it("clears the cached data at the first load of a session only", () => {
  const seed = () => {
    localStorage.setItem("vantrel-data-store", "{}");
    localStorage.setItem("meeting-transcriber-meetings-cache", "[]");
    sessionStorage.setItem("auto_start_recording", "1");
    sessionStorage.setItem("auto_start_recording_compact", "1");
  };
  seed();
  resetSessionOnFirstLoad();
  expect([localStorage.length, sessionStorage.length, sessionStorage.getItem(SESSION_FLAG)]).toEqual([0, 1, "1"]);
  seed();
  resetSessionOnFirstLoad();
  expect(localStorage.getItem("vantrel-data-store")).toBe("{}");
  expect(sessionStorage.getItem("auto_start_recording_compact")).toBe("1");
});
