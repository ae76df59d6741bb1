#!/usr/bin/python3
"""Smoke test of the suggested actions' routes for the backend stand-in
(tests/support/page_routes_suggestions.py, with page_routes.py): a meeting's
suggestions and the counts for a known bearer, 401 without one, the default
and the scripted answer of "ensure", a dismiss that leaves the suggestion
out of the counts, and 404 for an unknown suggestion. Exits 0 when all holds."""

from __future__ import annotations

import http.client
import json
import shutil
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


def call(port: int, method: str, path: str, value=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    body = None if value is None else json.dumps(value).encode()
    connection.request(method, path, body=body, headers={"Content-Type": "application/json", **(headers or {})})
    reply = connection.getresponse()
    text = reply.read().decode()
    connection.close()
    return reply.status, json.loads(text) if text else None


def main() -> int:
    folder = Path(tempfile.mkdtemp(prefix="page-routes-suggestions-"))
    port_file = folder / "port"
    stub = subprocess.Popen(["/usr/bin/python3", str(SUPPORT / "backend_stub.py"), "--port-file", str(port_file),
                             "--log", str(folder / "log.jsonl"), "--routes", str(SUPPORT / "page_routes.py"),
                             "--routes", str(SUPPORT / "page_routes_suggestions.py"), "--watch-parent"])
    try:
        deadline = time.monotonic() + 10
        while not (port_file.exists() and port_file.read_text().strip()) and time.monotonic() < deadline:
            time.sleep(0.05)
        port = int(port_file.read_text())
        user = {"Authorization": "Bearer t-user"}
        call(port, "POST", "/__page/state", {"users": {"t-user": {"id": 1, "email": "marie@example.fr"}}})
        call(port, "POST", "/__suggestions/state", {"suggestions": [
            {"id": "s-1", "meeting_id": "m-1", "app_id": "slack", "task_type": "slack", "description": "Un message", "status": "pending"},
            {"id": "s-2", "meeting_id": "m-1", "app_id": "notion", "task_type": "notion", "description": "Une page", "status": "pending"},
            {"id": "s-3", "meeting_id": "m-2", "app_id": "jira", "task_type": "jira", "description": "Un ticket", "status": "executed"},
        ]})

        status, body = call(port, "GET", "/api/meetings/m-1/suggestions", headers=user)
        check(status == 200 and [s["id"] for s in body] == ["s-1", "s-2"], f"a meeting's suggestions: {status} {body}")
        status, _ = call(port, "GET", "/api/meetings/m-1/suggestions")
        check(status == 401, f"no bearer, no suggestions: {status}")
        status, body = call(port, "GET", "/api/meetings/suggestions/badges", headers=user)
        check(status == 200 and body == {"counts": {"m-1": 2}}, f"the counts: {status} {body}")
        status, body = call(port, "POST", "/api/meetings/m-1/suggestions/ensure", headers=user)
        check(status == 200 and body == {"status": "already_done", "run_status": "completed"}, f"ensure by default: {body}")

        call(port, "POST", "/__suggestions/state", {"suggestions": [
            {"id": "s-1", "meeting_id": "m-1", "app_id": "slack", "task_type": "slack", "description": "Un message", "status": "pending"},
        ], "ensure": {"status": "already_done", "run_status": "dispatched"}})
        status, body = call(port, "POST", "/api/meetings/m-1/suggestions/ensure", headers=user)
        check(body == {"status": "already_done", "run_status": "dispatched"}, f"ensure as set: {body}")
        status, body = call(port, "POST", "/api/suggestions/s-1/dismiss", headers=user)
        check(status == 200, f"a dismiss: {status} {body}")
        _, body = call(port, "GET", "/api/meetings/m-1/suggestions", headers=user)
        check(body[0]["status"] == "dismissed", f"the dismissed suggestion: {body}")
        _, body = call(port, "GET", "/api/meetings/suggestions/badges", headers=user)
        check(body == {"counts": {}}, f"no count once dismissed: {body}")
        status, body = call(port, "POST", "/api/suggestions/s-9/confirm", headers=user)
        check(status == 404, f"an unknown suggestion: {status} {body}")
    finally:
        stub.terminate()
        stub.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)
    print(f"page suggestion routes smoke: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
