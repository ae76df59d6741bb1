#!/usr/bin/python3
"""The page's client store survives a restart of the real program: the
page writes the store's record (three meetings) into its IndexedDB
database, the program ends, and after a new start the page reads the same
record back, driven by WebDriver. The database lives in the persistent data
folder, not in the cache folder.

Usage (inside tests/support/with-desktop-session):
    web_store_check.py PROGRAM
"""
import json
import sys
import time

from page_checks import (check, failures, private_folders, start_page_backend, start_program_driver,
                         start_window_manager, tidy_folder, wait_for_page)

# The store's names: database, version, object store and record.
DATABASE, VERSION, STORE, RECORD = "vantrel-store", 1, "kv", "vantrel-data-store"

MEETINGS = [
    {"id": f"m{n}", "title": f"Réunion {n}", "name": f"Réunion {n}", "created_at": f"2026-03-0{n}T09:00:00Z",
     "transcript_status": "completed", "transcription_status": "completed", "summary_text": "# Résumé " * 200}
    for n in (3, 2, 1)
]
ENVELOPE = json.dumps({"state": {"meetings": MEETINGS, "meetingsMeta": {"lastFetch": 1767225600000}}, "version": 0},
                      ensure_ascii=False)

# Opens the store's database as the page does (creating the object store
# on first use) and runs one request on it; answers its result as text.
ON_STORE = """
    const [name, version, store, key, value] = arguments;
    const done = arguments[arguments.length - 1];
    const opening = indexedDB.open(name, version);
    opening.onupgradeneeded = () => {
      if (!opening.result.objectStoreNames.contains(store)) opening.result.createObjectStore(store);
    };
    opening.onerror = () => done('open failed: ' + opening.error);
    opening.onsuccess = () => {
      const db = opening.result;
      const transaction = db.transaction(store, value === null ? 'readonly' : 'readwrite');
      const request = value === null ? transaction.objectStore(store).get(key) : transaction.objectStore(store).put(value, key);
      transaction.oncomplete = () => { db.close(); done(value === null ? String(request.result) : 'written'); };
      transaction.onerror = () => done('failed: ' + transaction.error);
    };
"""


def start_program(program, folder, port):
    driver = start_program_driver(program, folder, port)
    wait_for_page(driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
    return driver


def on_store(driver, value=None):
    return driver.execute_async_script(ON_STORE, DATABASE, VERSION, STORE, RECORD, value)


def database_files(root):
    return [path for path in root.rglob("*") if path.is_file() and "indexeddb" in str(path).lower()] if root.exists() else []


def main(program):
    started = time.monotonic()
    folder = private_folders("vantrel-web-store-")
    manager = start_window_manager(folder)
    backend, port = start_page_backend(folder)
    try:
        driver = start_program(program, folder, port)
        try:
            check(on_store(driver, ENVELOPE) == "written", "the page writes the store's record")
        finally:
            driver.quit()

        kept = database_files(folder / "xdg_data_home")
        check(bool(kept), f"the page's IndexedDB is in the persistent data folder: {[str(p) for p in kept[:3]]}")
        check(not database_files(folder / "xdg_cache_home"), "nothing of it is in the cache folder")

        driver = start_program(program, folder, port)
        try:
            text = on_store(driver)
            record = json.loads(text) if text.startswith("{") else None
            meetings = record and record["state"]["meetings"]
            check(record is not None and record["version"] == 0, f"after a restart the record is back: {text[:80]!r}")
            check(meetings == MEETINGS, f"with its three meetings whole: {[m['id'] for m in meetings or []]}")
            check(driver.execute_script(f"return localStorage.getItem('{RECORD}')") is None,
                  "and it was never kept in localStorage")
        finally:
            driver.quit()
    finally:
        backend.terminate()
        backend.wait()
        manager.terminate()
        manager.wait()
    tidy_folder(folder)
    print(f"web: store window {int(time.monotonic() - started)} s")
    print(f"web store check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
