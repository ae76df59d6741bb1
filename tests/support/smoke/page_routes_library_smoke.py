#!/usr/bin/python3
"""Smoke test of the library area's routes for the backend stand-in
(tests/support/page_routes_library.py): the bearer checked, the own words
kept as sent, the organisation's words with their count, the templates'
list, creation, change, logo and deletion, and the contact form open to
anyone. Exits 0 when all holds."""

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


def call(port: int, method: str, path: str, body=None, token: str | None = "t-user"):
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
    folder = Path(tempfile.mkdtemp(prefix="page-routes-library-"))
    port_file = folder / "port"
    stub = subprocess.Popen(["/usr/bin/python3", str(SUPPORT / "backend_stub.py"), "--port-file", str(port_file),
                             "--log", str(folder / "log.jsonl"), "--routes", str(SUPPORT / "page_routes.py"),
                             "--routes", str(SUPPORT / "page_routes_library.py"), "--watch-parent"])
    try:
        deadline = time.monotonic() + 10
        while not (port_file.exists() and port_file.read_text().strip()) and time.monotonic() < deadline:
            time.sleep(0.05)
        port = int(port_file.read_text())
        call(port, "POST", "/__page/state", {"users": {"t-user": {"id": 1, "email": "marie@example.fr"}}}, None)
        call(port, "POST", "/__library/state", {"words": ["NDA"], "org_words": ["EBITDA", "KPI"],
                                                "templates": [{"id": "sys", "name": "Standard", "is_system": True}],
                                                "default_template_id": "sys"}, None)

        for token in (None, "t-nobody"):
            status, _ = call(port, "GET", "/profile/context-bias-words", token=token)
            check(status == 401, f"the own words need a known bearer ({token}): {status}")
        check(call(port, "GET", "/profile/context-bias-words") == (200, {"words": ["NDA"]}), "the own words")
        check(call(port, "GET", "/profile/context-bias-words/org")
              == (200, {"words": ["EBITDA", "KPI"], "count": 2, "read_only": True}), "the organisation's words")
        check(call(port, "PUT", "/profile/context-bias-words", {"words": ["NDA", "RGPD"]})[0] == 200, "a save")
        check(call(port, "GET", "/profile/context-bias-words")[1] == {"words": ["NDA", "RGPD"]}, "kept as sent")
        check(call(port, "PUT", "/profile/context-bias-words", {"words": "NDA"})[0] == 422, "a list is required")

        status, made = call(port, "POST", "/api/templates/", {"name": "Comité", "content": "Résumez."})
        check(status == 200 and made["id"] == "tpl-1" and made["is_system"] is False, f"a creation: {made}")
        status, changed = call(port, "PUT", "/api/templates/tpl-1", {"logo_url": "/x.png"})
        check(status == 200 and changed["logo_url"] == "/x.png", f"a change: {changed}")
        check(call(port, "PUT", "/api/templates/gone", {})[0] == 404, "an unknown template is not found")
        check(call(port, "POST", "/api/templates/tpl-1/upload-logo")[1] == {"logo_url": "/static/logos/tpl-1.png"},
              "a logo upload")
        _, listed = call(port, "GET", "/api/templates/")
        check([t["id"] for t in listed["templates"]] == ["sys", "tpl-1"] and listed["default_template_id"] == "sys",
              f"the list: {listed}")
        check(call(port, "DELETE", "/api/templates/tpl-1") == (204, None), "a deletion")
        check(call(port, "DELETE", "/api/templates/tpl-1")[0] == 404, "deleted once")
        check(call(port, "POST", "/api/contact/send", {"name": "Marie"}, None) == (200, {"success": True}),
              "the contact form needs no bearer")
    finally:
        stub.terminate()
        stub.wait()
    print(f"page routes library smoke: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
