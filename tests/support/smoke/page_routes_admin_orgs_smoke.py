#!/usr/bin/python3
"""Smoke test of the back office's organisation routes for the backend
stand-in (tests/support/page_routes_admin_orgs.py): the bearer and the
administrator checked, the tree and memberships as set, an allowance read,
set by PATCH (whole minutes only), read back and removed, an unknown
organisation not found, the consumption list with its limit, and the
platform's and an organisation's templates. Exits 0 when all holds."""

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
    folder = Path(tempfile.mkdtemp(prefix="page-routes-admin-orgs-"))
    port_file = folder / "port"
    stub = subprocess.Popen(["/usr/bin/python3", str(SUPPORT / "backend_stub.py"), "--port-file", str(port_file),
                             "--log", str(folder / "log.jsonl"), "--routes", str(SUPPORT / "page_routes.py"),
                             "--routes", str(SUPPORT / "page_routes_admin_orgs.py"), "--watch-parent"])
    try:
        deadline = time.monotonic() + 10
        while not (port_file.exists() and port_file.read_text().strip()) and time.monotonic() < deadline:
            time.sleep(0.05)
        port = int(port_file.read_text())
        call(port, "POST", "/__page/state", {"users": {"t-user": {"id": 1, "email": "marie@example.fr"},
                                                       "t-admin": {"id": 2, "email": "admin@example.fr", "is_admin": True}}}, None)
        nodes = [{"id": "o/1", "name": "Groupe", "depth": 0}, {"id": "o2", "name": "Agence", "parent_organization_id": "o/1", "depth": 1}]
        call(port, "POST", "/__admin_orgs/state", {"nodes": nodes, "memberships": [{"user_id": "u1", "organization_id": "o2", "role": "admin"}],
                                                   "usage": [{"id": "o/1", "name": "Groupe"}, {"id": "o2", "name": "Agence"}],
                                                   "templates": [{"id": "t1", "name": "CR"}], "assigned": {"o/1": ["t1"]}}, None)

        for token, status in ((None, 401), ("t-user", 403), ("t-admin", 200)):
            check(call(port, "GET", "/api/admin/organizations/tree", token=token)[0] == status, f"the tree for {token}: {status}")
        check(call(port, "GET", "/api/admin/organizations/tree")[1] == {"nodes": nodes}, "the tree as set")
        check(call(port, "GET", "/api/admin/organizations/members-cross-org?days=30")[1]["memberships"][0]["role"] == "admin", "the memberships")

        quota = "/api/admin/organizations/o%2F1/quota"
        check(call(port, "GET", quota)[1]["summary"]["has_quota"] is False, "no allowance at first")
        check(call(port, "PATCH", quota, {"monthly_minutes_included": 2.5, "notes": None})[0] == 400, "minutes must be whole")
        check(call(port, "PATCH", quota, {"monthly_minutes_included": -1, "notes": None})[0] == 400, "minutes must not be negative")
        check(call(port, "PATCH", quota, {"monthly_minutes_included": 150, "notes": "Contrat"}, token="t-user")[0] == 403, "a user may not set it")
        check(call(port, "PATCH", quota, {"monthly_minutes_included": 150, "notes": "Contrat"})[0] == 200, "an allowance set")
        read = call(port, "GET", quota)[1]
        check(read["record"] == {"monthly_minutes_included": 150, "notes": "Contrat"} and read["summary"]["has_quota"] is True,
              f"read back: {read}")
        check(call(port, "DELETE", quota)[0] == 200 and "record" not in call(port, "GET", quota)[1], "removed")
        check(call(port, "GET", "/api/admin/organizations/nope/quota")[0] == 404, "an unknown organisation")
        check(call(port, "PATCH", "/api/admin/organizations/nope/quota", {"monthly_minutes_included": 1})[0] == 404, "no PATCH for it")

        check([row["id"] for row in call(port, "GET", "/admin/organizations/quotas?limit=1")[1]["organizations"]] == ["o/1"],
              "the consumption list's limit")
        check(call(port, "GET", "/admin/organizations/quotas?limit=200", token="t-user")[0] == 403, "the list is an administrator's")
        check(call(port, "GET", "/admin/templates")[1] == {"templates": [{"id": "t1", "name": "CR"}]}, "the platform's templates")
        check(call(port, "GET", "/api/organizations/o%2F1/templates")[1] == [{"template_id": "t1"}], "an organisation's assigned templates")
        check(call(port, "GET", "/api/organizations/o2/templates")[1] == [], "none assigned")
        check(call(port, "GET", "/admin/templates", token="t-user")[0] == 403, "the templates are an administrator's")
    finally:
        stub.terminate()
        stub.wait(timeout=10)
    print("FAILED" if failures else "all ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
