#!/usr/bin/python3
"""Smoke test of the onboarding routes for the backend stand-in
(tests/support/page_routes_onboarding.py, with page_routes.py): completed by
default, not completed once told so, 401 without a bearer, and a saved
questionnaire kept and turning the status completed. Exits 0 when all holds."""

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
    folder = Path(tempfile.mkdtemp(prefix="page-routes-onboarding-"))
    port_file = folder / "port"
    stub = subprocess.Popen(["/usr/bin/python3", str(SUPPORT / "backend_stub.py"), "--port-file", str(port_file),
                             "--log", str(folder / "log.jsonl"), "--routes", str(SUPPORT / "page_routes.py"),
                             "--routes", str(SUPPORT / "page_routes_onboarding.py"), "--watch-parent"])
    try:
        deadline = time.monotonic() + 10
        while not (port_file.exists() and port_file.read_text().strip()) and time.monotonic() < deadline:
            time.sleep(0.05)
        port = int(port_file.read_text())
        user = {"Authorization": "Bearer t-user"}
        call(port, "POST", "/__page/state", {"users": {"t-user": {"id": 1, "email": "marie@example.fr"}}})

        status, body = call(port, "GET", "/profile/onboarding-status", headers=user)
        check(status == 200 and body == {"onboarding_completed": True}, f"completed by default: {status} {body}")
        status, _ = call(port, "GET", "/profile/onboarding-status")
        check(status == 401, f"no bearer: {status}")
        call(port, "POST", "/__onboarding/state", {"completed": False})
        _, body = call(port, "GET", "/profile/onboarding-status", headers=user)
        check(body == {"onboarding_completed": False}, f"not completed once told: {body}")
        status, body = call(port, "PUT", "/profile/onboarding-questionnaire", {"persona": "cabinet", "cgu_accepted": True}, user)
        check(status == 200 and body == {"id": 1, "persona": "cabinet"}, f"the save: {status} {body}")
        _, body = call(port, "GET", "/__onboarding/saved")
        check(body == {"saved": [{"persona": "cabinet", "cgu_accepted": True}]}, f"the body kept: {body}")
        _, body = call(port, "GET", "/profile/onboarding-status", headers=user)
        check(body == {"onboarding_completed": True}, f"completed once saved: {body}")
    finally:
        stub.terminate()
        stub.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)
    print(f"page onboarding routes smoke: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
