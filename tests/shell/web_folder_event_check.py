"""The folders page in the real window follows the backend's event stream:
the stand-in renames the open folder and pushes "folder.updated" on the
stream; the event crosses the program's streamed HTTP command, and the page
reads the folder again and shows its new name without being reloaded.

The time from the push to the new name is printed; the wait is generous, as
the check runs on busy two-core machines.

Usage: web_folder_event_check.py <vantrel-web-test>"""
import json
import sys
import time
from pathlib import Path

from page_checks import check, failures, wait_until
from signed_in_window import TOKEN, USER, SignedInWindow

STREAM_TOKEN = "sse-folders-4c1d"
LISTEN_SERVER_EVENTS = """
    window.serverEvents = [];
    window.addEventListener('vantrel:server-event', (e) => window.serverEvents.push(e.detail));
"""
HEADING = "//h2[normalize-space(.)='{}']"


def backend_requests(folder, method, path):
    lines = (folder / "backend.jsonl").read_text().splitlines()
    return [r for r in map(json.loads, lines) if r.get("method") == method and r.get("path") == path]


def main(program):
    window = SignedInWindow(program, "vantrel-web-folder-event-")
    try:
        window.post("/__page/state", {"users": {TOKEN: USER}, "sse_tokens": [STREAM_TOKEN]})
        window.post("/__folders/state", {"folders": [{"id": "f1", "name": "Avant", "meeting_count": 0}]})
        driver = window.open("/dossiers?folder=f1")
        check(window.element(HEADING.format("Avant"), 40) is not None, "the open folder shows its name")
        streams = wait_until(lambda: backend_requests(window.folder, "GET", "/api/events/stream"), 40)
        check(len(streams or []) == 1, f"one event stream opened: {len(streams or [])}")
        driver.execute_script(LISTEN_SERVER_EVENTS)
        # The stand-in logs the stream once it holds its place in the events:
        # whatever is pushed from now on goes down that stream.
        reads_before = len(backend_requests(window.folder, "GET", "/api/folders/f1"))

        window.post("/__folders/state", {"folders": [{"id": "f1", "name": "Après", "meeting_count": 0}]})
        pushed = time.monotonic()
        window.post("/__page/events", {"event": {"type": "folder.updated", "folder_id": "f1"}})
        renamed = window.element(HEADING.format("Après"), 60)
        took = time.monotonic() - pushed
        print(f"note  the new name showed {took:.2f} s after the push")
        check(renamed is not None, "the open folder shows the name the backend now holds")
        seen = json.loads(driver.execute_script("return JSON.stringify(window.serverEvents)"))
        check(seen == [{"type": "folder.updated", "folder_id": "f1"}], f"the page got the event from the stream: {seen}")
        reads_after = len(backend_requests(window.folder, "GET", "/api/folders/f1"))
        check(reads_after > reads_before, f"the open folder was read again: {reads_before} then {reads_after}")
        check(len(backend_requests(window.folder, "GET", "/api/events/stream")) == 1, "no reconnection was needed")
        path = driver.execute_script("return location.pathname + location.search")
        check(path == "/dossiers?folder=f1", f"the page stayed on the open folder: {path}")
    finally:
        window.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1])))
