"""What the stand-in's route smoke checks share: the stand-in started with
given route files (and stopped), the HTTP calls to it, and the tally of checks."""

from __future__ import annotations

import http.client
import json
import shutil
import subprocess
import tempfile
import time
from contextlib import contextmanager
from pathlib import Path
from typing import Iterator

SUPPORT = Path(__file__).resolve().parent.parent
PAGE = "vantrel-app://localhost"
failures: list[str] = []


def check(condition: bool, what: str) -> None:
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


def report(name: str) -> int:
    print(f"{name}: {len(failures)} failure(s)")
    return 1 if failures else 0


@contextmanager
def stand_in(*route_files: str, prefix: str = "page-routes-") -> Iterator[tuple[int, Path]]:
    """Starts backend_stub.py with the route files (names in tests/support),
    waits for its port, yields the port and its folder (its log is
    log.jsonl there), and stops it."""
    folder = Path(tempfile.mkdtemp(prefix=prefix))
    port_file = folder / "port"
    routes = [arg for name in route_files for arg in ("--routes", str(SUPPORT / name))]
    stub = subprocess.Popen(["/usr/bin/python3", str(SUPPORT / "backend_stub.py"), "--port-file", str(port_file),
                             "--log", str(folder / "log.jsonl"), *routes, "--watch-parent"])
    try:
        deadline = time.monotonic() + 10
        while not (port_file.exists() and port_file.read_text().strip()) and time.monotonic() < deadline:
            time.sleep(0.05)
        yield int(port_file.read_text()), folder
    finally:
        stub.terminate()
        stub.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)


def request(port: int, method: str, path: str, data: bytes | None = None, headers=None):
    """One call with a raw body: the status, the reply's headers, its JSON."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request(method, path, body=data, headers=headers or {})
    reply = connection.getresponse()
    text = reply.read().decode()
    connection.close()
    return reply.status, dict(reply.getheaders()), json.loads(text) if text else None


def send_json(port: int, method: str, path: str, body=None, headers=None):
    """One call with a JSON body (when given): the status, the reply's headers, its JSON."""
    data = json.dumps(body).encode() if body is not None else None
    sent = {"Content-Type": "application/json"} if data else {}
    sent.update(headers or {})
    return request(port, method, path, data, sent)


def json_call(port: int, method: str, path: str, body=None, headers=None):
    """One call with a JSON body (when given): the status and the reply's JSON."""
    status, _, value = send_json(port, method, path, body, headers)
    return status, value


def bearer_call(default_token: str | None):
    """A JSON call sent with a bearer token, default_token unless the call names
    another (None: no bearer)."""
    def call(port: int, method: str, path: str, body=None, token: str | None = default_token):
        return json_call(port, method, path, body, {"Authorization": f"Bearer {token}"} if token else None)
    return call
