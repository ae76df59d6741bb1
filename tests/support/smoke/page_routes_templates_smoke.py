#!/usr/bin/python3
"""Smoke test of the back office's template routes for the backend stand-in
(tests/support/page_routes_templates.py): administrators only, the widget
templates as set, the assignments read, assigned and withdrawn, and the
library's template routes still answering their other users. Exits 0 when
all holds."""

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
    folder = Path(tempfile.mkdtemp(prefix="page-routes-templates-"))
    port_file = folder / "port"
    stub = subprocess.Popen(["/usr/bin/python3", str(SUPPORT / "backend_stub.py"), "--port-file", str(port_file),
                             "--log", str(folder / "log.jsonl"), "--routes", str(SUPPORT / "page_routes.py"),
                             "--routes", str(SUPPORT / "page_routes_library.py"),
                             "--routes", str(SUPPORT / "page_routes_templates.py"), "--watch-parent"])
    try:
        deadline = time.monotonic() + 10
        while not (port_file.exists() and port_file.read_text().strip()) and time.monotonic() < deadline:
            time.sleep(0.05)
        port = int(port_file.read_text())
        call(port, "POST", "/__page/state", {"users": {"t-admin": {"id": 1, "email": "alice@example.fr", "is_admin": True},
                                                       "t-user": {"id": 2, "email": "marie@example.fr"}}}, None)
        call(port, "POST", "/__library/state", {"templates": [{"id": "sys", "name": "Standard", "is_system": True}]}, None)
        call(port, "POST", "/__templates/state", {
            "widgets": [{"id": "w1", "name": "Tableau", "widgets": [{}]}],
            "assignments": {"sys": [{"user_id": 2, "email": "marie@example.fr", "is_active": True, "has_template": False}]},
        }, None)

        check(call(port, "GET", "/api/widget-templates/", token=None)[0] == 401, "a known bearer is needed")
        check(call(port, "GET", "/api/widget-templates/", token="t-user")[0] == 403, "a user who is not an administrator is refused")
        check(call(port, "GET", "/api/templates/sys/assignments", token="t-user")[0] == 403, "the assignments too")
        check(call(port, "GET", "/api/widget-templates/") == (200, {"templates": [{"id": "w1", "name": "Tableau", "widgets": [{}]}]}),
              "the widget templates")
        status, read = call(port, "GET", "/api/templates/sys/assignments")
        check(status == 200 and [u["has_template"] for u in read["user_assignments"]] == [False], f"the assignments: {read}")
        check(call(port, "POST", "/api/templates/sys/assign/2")[0] == 200, "an assignment")
        check(call(port, "GET", "/api/templates/sys/assignments")[1]["user_assignments"][0]["has_template"] is True, "kept")
        check(call(port, "POST", "/api/templates/sys/assign/99")[0] == 404, "an unknown user is not found")
        check(call(port, "DELETE", "/api/templates/sys/unassign/2") == (204, None), "a withdrawal")
        check(call(port, "GET", "/api/templates/sys/assignments")[1]["user_assignments"][0]["has_template"] is False, "withdrawn")
        check(call(port, "GET", "/api/templates/sys/assignments")[0] == 200 and call(port, "GET", "/api/templates/", token="t-user")[0] == 200,
              "the library's list still answers every signed-in user")
        check(call(port, "DELETE", "/api/templates/sys", token="t-admin")[0] == 204, "the library's deletion still answers")
    finally:
        stub.terminate()
        stub.wait()
    print(f"page routes templates smoke: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
