#!/usr/bin/python3
"""Smoke test of the organisation journal's route for the backend stand-in
(tests/support/page_routes_org_journal.py): the bearer and the scope
checked, pages cut by limit and offset with "has_more", the action prefix
filtering, an organisation without a journal empty. Exits 0 when all holds."""

from __future__ import annotations

import http.client
import json
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SUPPORT = Path(__file__).resolve().parent.parent
failures: list[str] = []


def check(condition: bool, what: str) -> None:
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


def call(port: int, method: str, path: str, body=None, token: str | None = "t-admin"):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    data = json.dumps(body).encode() if body is not None else None
    headers = {"Content-Type": "application/json"} if data else {}
    if token:
        headers["Authorization"] = f"Bearer {token}"
    connection.request(method, path, body=data, headers=headers)
    reply = connection.getresponse()
    text = reply.read().decode()
    connection.close()
    return reply.status, json.loads(text) if text else None


def main() -> int:
    folder = Path(tempfile.mkdtemp(prefix="page-routes-org-journal-"))
    port_file = folder / "port"
    stub = subprocess.Popen(["/usr/bin/python3", str(SUPPORT / "backend_stub.py"), "--port-file", str(port_file),
                             "--log", str(folder / "log.jsonl"), "--routes", str(SUPPORT / "page_routes.py"),
                             "--routes", str(SUPPORT / "page_routes_org_journal.py"), "--watch-parent"])
    try:
        deadline = time.monotonic() + 10
        while not (port_file.exists() and port_file.read_text().strip()) and time.monotonic() < deadline:
            time.sleep(0.05)
        port = int(port_file.read_text())
        scope = lambda ids, sup=False: {"is_super_admin": sup, "org_ids": ids, "entry_org_id": None}
        call(port, "POST", "/__page/state", {"users": {
            "t-admin": {"id": 1, "email": "a@example.fr", "admin_scope": scope(["sub"])},
            "t-super": {"id": 3, "email": "c@example.fr", "admin_scope": scope([], True)}}}, None)
        events = [{"id": f"e{i}", "action": "member.invited" if i % 2 == 0 else "folder.created"} for i in range(120)]
        call(port, "POST", "/__org_journal/state", {"events": {"sub": events}}, None)

        check(call(port, "GET", "/api/org/sub/audit-log", token=None)[0] == 401, "a bearer is needed")
        check(call(port, "GET", "/api/org/other/audit-log")[0] == 403, "a scope not covering it: 403")
        status, first = call(port, "GET", "/api/org/sub/audit-log?limit=50")
        check(status == 200 and [e["id"] for e in first["events"]] == [f"e{i}" for i in range(50)] and first["has_more"] is True,
              "the first page of 50, more to come")
        _, last = call(port, "GET", "/api/org/sub/audit-log?limit=50&offset=100")
        check(len(last["events"]) == 20 and last["events"][0]["id"] == "e100" and last["has_more"] is False,
              f"the last page: {len(last['events'])} events, has_more {last['has_more']}")
        _, exact = call(port, "GET", "/api/org/sub/audit-log?limit=50&offset=10&action=member.")
        check(len(exact["events"]) == 50 and all(e["action"] == "member.invited" for e in exact["events"])
              and exact["has_more"] is False, "exactly the last 50 of a family: no more")
        check(call(port, "GET", "/api/org/elsewhere/audit-log", token="t-super")[1] == {"events": [], "has_more": False},
              "an organisation without a journal")
    finally:
        stub.terminate()
        stub.wait()
    print(f"page routes org journal smoke: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
