#!/usr/bin/python3
"""Smoke test of the backend stand-in (tests/support/backend_stub.py).

Starts the real server on 127.0.0.1 and checks scripts, the request log,
multipart hashing (Content-Length and chunked), bounded memory on a large
upload, reset and hang outcomes, the reset endpoint, TLS and a clean stop.
Exits 0 when everything holds, 1 with a message otherwise.
"""

from __future__ import annotations

import hashlib
import http.client
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
from pathlib import Path

STUB = Path(__file__).resolve().parent.parent / "backend_stub.py"
START_TIMEOUT = 5.0
IO_TIMEOUT = 5.0
OVERALL_TIMEOUT = 50  # seconds, against a hang (inside ctest's 60 s); the whole run normally takes a few
BIG_UPLOAD = 96 * 1024 * 1024
BIG_UPLOAD_MEMORY_LIMIT_KB = 64 * 1024

# No proxy, whatever the environment says: everything here is on 127.0.0.1.
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class Failure(Exception):
    pass


def check(condition: bool, message: str) -> None:
    if not condition:
        raise Failure(message)


class Stub:
    """The server as a child process, in its own temporary folder."""

    def __init__(self, folder: Path, *extra: str):
        self.folder = folder
        self.port_file = folder / "port"
        self.log_file = folder / "requests.jsonl"
        self.stdout = open(folder / "stdout", "wb")
        self.stderr = open(folder / "stderr", "wb")
        self.process = subprocess.Popen(
            [sys.executable, str(STUB), "--port-file", str(self.port_file), "--log", str(self.log_file),
             "--watch-parent", *extra],
            stdin=subprocess.DEVNULL, stdout=self.stdout, stderr=self.stderr)
        deadline = time.monotonic() + START_TIMEOUT
        while not self.port_file.exists():
            if self.process.poll() is not None:
                raise Failure(f"the stub exited at start with {self.process.returncode}: {self.stderr_text()}")
            if time.monotonic() > deadline:
                self.stop()
                raise Failure("the stub did not write its port file in time")
            time.sleep(0.02)
        self.port = int(self.port_file.read_text())

    def url(self, path: str, scheme: str = "http") -> str:
        return f"{scheme}://127.0.0.1:{self.port}{path}"

    def control(self, path: str, payload: object | None = None) -> None:
        data = json.dumps(payload).encode() if payload is not None else b""
        request = urllib.request.Request(self.url(path), data=data, method="POST",
                                         headers={"Content-Type": "application/json"})
        with OPENER.open(request, timeout=IO_TIMEOUT) as response:
            check(response.status == 200, f"{path} answered {response.status}")

    def script(self, payload: dict) -> None:
        self.control("/__stub/script", payload)

    def requests(self) -> list[dict]:
        if not self.log_file.exists():
            return []
        return [json.loads(line) for line in self.log_file.read_text().splitlines() if line]

    def wait_for_log(self, predicate, what: str) -> dict:
        deadline = time.monotonic() + IO_TIMEOUT
        while time.monotonic() < deadline:
            for entry in self.requests():
                if predicate(entry):
                    return entry
            time.sleep(0.02)
        raise Failure(f"the log never showed {what}")

    def peak_memory_kb(self) -> int:
        for line in Path(f"/proc/{self.process.pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
        return 0

    def stderr_text(self) -> str:
        self.stderr.flush()
        return (self.folder / "stderr").read_text(errors="replace")

    def stop(self) -> int | None:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=3)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                return None
        self.stdout.close()
        self.stderr.close()
        return self.process.returncode


def get(url: str, context: ssl.SSLContext | None = None) -> tuple[int, bytes]:
    try:
        if context is not None:
            with urllib.request.urlopen(url, timeout=IO_TIMEOUT, context=context) as response:
                return response.status, response.read()
        with OPENER.open(url, timeout=IO_TIMEOUT) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def multipart(boundary: str, fields: list[tuple[str, str | None, bytes]]) -> bytes:
    out = bytearray()
    for name, filename, data in fields:
        out += f"--{boundary}\r\n".encode()
        if filename is None:
            out += f'Content-Disposition: form-data; name="{name}"\r\n\r\n'.encode()
        else:
            out += (f'Content-Disposition: form-data; name="{name}"; filename="{filename}"\r\n'
                    "Content-Type: audio/wav\r\n\r\n").encode()
        out += data + b"\r\n"
    out += f"--{boundary}--\r\n".encode()
    return bytes(out)


# --------------------------------------------------------------------------


def check_scripted_status(stub: Stub) -> None:
    stub.script({"method": "GET", "path": "/status", "then": "repeat_last", "responses": [
        {"status": 503, "body": {"detail": "busy"}},
        {"status": 200, "body": {"state": "ready"}, "headers": {"X-Stub": "yes"}},
    ]})
    first = get(stub.url("/status?probe=1&name=a%20b"))
    second = get(stub.url("/status"))
    check(first == (503, b'{"detail": "busy"}'), f"first /status gave {first}")
    check(second == (200, b'{"state": "ready"}'), f"second /status gave {second}")
    entries = [e for e in stub.requests() if e["path"] == "/status"]
    check([e["response_status"] for e in entries] == [503, 200], f"log statuses: {entries}")
    check([e["outcome"] for e in entries] == ["answered", "answered"], "log outcomes")
    check(entries[0]["query"] == "probe=1&name=a%20b", f"raw query: {entries[0]['query']}")
    check(entries[0]["query_params"] == [["probe", "1"], ["name", "a b"]], "decoded query")
    check(entries[0]["seq"] < entries[1]["seq"], "sequence numbers grow")
    check(entries[0]["time"] <= entries[1]["time"], "times grow")
    check(any(name.lower() == "host" for name, _ in entries[0]["headers"]), "headers are logged")
    check(not any(e["path"].startswith("/__stub/") for e in stub.requests()), "control calls are not logged")
    print("ok: scripted 503 then 200, both logged with their statuses")


def check_multipart(stub: Stub) -> None:
    boundary = "vantrel-boundary-7f3a"
    # Bytes that look like line ends and boundaries, so the parser has to get them right.
    audio = (b"RIFF" + os.urandom(70000) + b"\r\n--" + boundary.encode()[:-1] + b"\r\n" + os.urandom(5000)
             + b"\r\n--" + boundary.encode() + b"X" + os.urandom(1000) + b"\r\n")
    title = "Weekly sync"
    body = multipart(boundary, [("title", None, title.encode()), ("file", "meeting.wav", audio)])

    request = urllib.request.Request(stub.url("/upload"), data=body, method="POST",
                                     headers={"Content-Type": f"multipart/form-data; boundary={boundary}"})
    status, _ = get_request(request)
    check(status == 404, f"unscripted upload answered {status}")
    entry = [e for e in stub.requests() if e["path"] == "/upload"][-1]
    check(entry["body_size"] == len(body), "multipart body size")
    check(entry["body_sha256"] == hashlib.sha256(body).hexdigest(), "multipart body hash")
    parts = entry.get("parts")
    check(isinstance(parts, list) and len(parts) == 2, f"multipart parts: {parts}")
    check(parts[0] == {"name": "title", "filename": None, "content_type": None, "size": len(title),
                       "sha256": hashlib.sha256(title.encode()).hexdigest(), "value": title},
          f"text part: {parts[0]}")
    check(parts[1]["filename"] == "meeting.wav" and parts[1]["content_type"] == "audio/wav", "file part names")
    check(parts[1]["size"] == len(audio), f"file part size {parts[1]['size']} != {len(audio)}")
    check(parts[1]["sha256"] == hashlib.sha256(audio).hexdigest(), "file part sha256")
    check("value" not in parts[1], "file parts carry no value")
    check("multipart_error" not in entry, f"multipart error: {entry.get('multipart_error')}")
    check(entry["response_status"] == 404, "default answer is 404")
    print("ok: multipart upload, file part hashed exactly")


def get_request(request: urllib.request.Request) -> tuple[int, bytes]:
    try:
        with OPENER.open(request, timeout=IO_TIMEOUT) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def check_chunked_big_upload(stub: Stub) -> None:
    """A large chunked multipart upload: hashed right, and the stub's memory stays small."""
    boundary = "big-upload-boundary"
    block = os.urandom(1024 * 1024)
    head = multipart(boundary, [("title", None, b"big")])[: -len(f"--{boundary}--\r\n")]
    head += (f'--{boundary}\r\nContent-Disposition: form-data; name="file"; filename="big.wav"\r\n'
             "Content-Type: audio/wav\r\n\r\n").encode()
    tail = f"\r\n--{boundary}--\r\n".encode()
    part_hash = hashlib.sha256()
    body_hash = hashlib.sha256(head)

    def pieces():
        yield head
        for _ in range(BIG_UPLOAD // len(block)):
            part_hash.update(block)
            body_hash.update(block)
            yield block
        body_hash.update(tail)
        yield tail

    connection = http.client.HTTPConnection("127.0.0.1", stub.port, timeout=IO_TIMEOUT)
    connection.request("POST", "/recordings/big", body=pieces(), encode_chunked=True,
                       headers={"Content-Type": f"multipart/form-data; boundary={boundary}"})
    response = connection.getresponse()
    response.read()
    check(response.status == 404, f"big upload answered {response.status}")
    # The same connection is kept alive for the next request.
    connection.request("GET", "/after-big")
    again = connection.getresponse()
    again.read()
    connection.close()

    entries = {e["path"]: e for e in stub.requests()}
    entry = entries["/recordings/big"]
    check(entry["body_size"] == len(head) + BIG_UPLOAD + len(tail), "chunked body size")
    check(entry["body_sha256"] == body_hash.hexdigest(), "chunked body hash")
    check(any(n.lower() == "transfer-encoding" and v == "chunked" for n, v in entry["headers"]), "chunked header")
    file_part = entry["parts"][1]
    check(file_part["size"] == BIG_UPLOAD and file_part["sha256"] == part_hash.hexdigest(), "big file part hash")
    check(entries["/after-big"]["connection"] == entry["connection"], "keep-alive reused the connection")
    peak = stub.peak_memory_kb()
    check(peak < BIG_UPLOAD_MEMORY_LIMIT_KB, f"the stub peaked at {peak} kB for a {BIG_UPLOAD >> 20} MB upload")
    print(f"ok: {BIG_UPLOAD >> 20} MB chunked upload hashed, stub peak memory {peak // 1024} MB, keep-alive")


def check_reset(stub: Stub) -> None:
    stub.script({"method": "POST", "path": "/api/*/chunk/*", "responses": [{"reset": True}]})
    with socket.create_connection(("127.0.0.1", stub.port), timeout=IO_TIMEOUT) as client:
        client.sendall(b"POST /api/uploads/chunk/3 HTTP/1.1\r\nHost: stub\r\nContent-Length: 10000\r\n\r\n"
                       + b"x" * 10000)
        try:
            answer = client.recv(4096)
        except ConnectionResetError:
            answer = None
    # An empty read would be a plain close (FIN), not a reset.
    check(answer is None, f"a reset response gave {answer!r} instead of ECONNRESET")
    entry = stub.wait_for_log(lambda e: e["path"] == "/api/uploads/chunk/3", "the reset request")
    check(entry["outcome"] == "reset" and entry["response_status"] is None, f"reset log entry: {entry}")
    check(entry["body_size"] == 10000, "the reset request's body was read")
    # The script had one response and then falls back to the default handler.
    connection = http.client.HTTPConnection("127.0.0.1", stub.port, timeout=IO_TIMEOUT)
    connection.request("POST", "/api/uploads/chunk/4", body=b"y")
    status = connection.getresponse().status
    connection.close()
    check(status == 404, f"after the script ran out the default answered {status}")
    print("ok: reset closes the connection with an RST, then the default handler answers")


def check_hang(stub: Stub) -> None:
    stub.script({"method": "GET", "path": "/slow", "responses": [{"hang": True}], "then": "repeat_last"})
    hanging = http.client.HTTPConnection("127.0.0.1", stub.port, timeout=IO_TIMEOUT)
    outcome: dict[str, object] = {}

    def wait_for_answer():
        try:
            hanging.request("GET", "/slow")
            outcome["status"] = hanging.getresponse().status
        except (OSError, http.client.HTTPException) as error:
            outcome["error"] = error

    waiter = threading.Thread(target=wait_for_answer)
    waiter.start()
    stub.wait_for_log(lambda e: e["path"] == "/slow" and e["outcome"] == "hang", "the hanging request")
    status, _ = get(stub.url("/status"))
    check(status == 200, f"while a request hangs another got {status}")
    check(waiter.is_alive() and not outcome, f"the hanging request got {outcome}")
    hanging.sock.shutdown(socket.SHUT_RDWR)  # the client gives up
    waiter.join(IO_TIMEOUT)
    check(not waiter.is_alive() and "status" not in outcome, f"the hanging request ended with {outcome}")
    hanging.close()
    print("ok: a hanging request does not hold up another one")


def check_delay(stub: Stub) -> None:
    stub.script({"method": "GET", "path": "/delayed", "responses": [{"status": 202, "delay_ms": 200}]})
    started = time.monotonic()
    status, _ = get(stub.url("/delayed"))
    elapsed = time.monotonic() - started
    check(status == 202 and elapsed >= 0.2, f"delayed answer {status} after {elapsed:.3f} s")
    print("ok: delay_ms delays the answer")


def check_late_default_route(stub: Stub) -> None:
    stub.script({"method": "GET", "path": "/generate_204", "responses": [{"route": True, "delay_ms": 200}]})
    started = time.monotonic()
    status, body = get(stub.url("/generate_204"))
    elapsed = time.monotonic() - started
    check(status == 204 and body == b"" and elapsed >= 0.2, f"late default answer {status} after {elapsed:.3f} s")
    status, _ = get(stub.url("/generate_204"))
    check(status == 204, f"after the script the default answered {status}")
    print("ok: route answers as the default route, after delay_ms")


def check_stub_reset(stub: Stub) -> None:
    before = len(stub.requests())
    stub.control("/__stub/reset")
    status, body = get(stub.url("/status"))
    check(status == 404 and json.loads(body) == {"detail": "Not Found"}, f"after reset /status gave {status}")
    entries = stub.requests()
    check(len(entries) == before + 1, "reset keeps the log file")
    check(entries[-1]["seq"] == 1, f"reset restarts the sequence, got {entries[-1]['seq']}")
    print("ok: /__stub/reset clears scripts and the sequence, keeps the log")


def empty_request(stub: Stub, method: str, path: str, headers: dict[str, str]) -> tuple[int, bytes]:
    """A request without a body (an empty one for POST): its status and body, errors included."""
    request = urllib.request.Request(stub.url(path), data=b"" if method == "POST" else None,
                                     method=method, headers=headers)
    try:
        with OPENER.open(request, timeout=IO_TIMEOUT) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def check_chunked_session_ids(stub: Stub) -> None:
    """A session opened after a discard gets an id of its own; a reset numbers from 1 again."""
    def call(method: str, path: str, key: str | None = None) -> tuple[int, bytes]:
        headers = {"Authorization": "Bearer smoke"}
        if key is not None:
            headers["Idempotency-Key"] = key
        return empty_request(stub, method, path, headers)

    def start(key: str) -> str:
        status, body = call("POST", "/api/chunked-upload/start", key)
        check(status == 200, f"chunked start answered {status}")
        return json.loads(body)["upload_session_id"]

    first, second = start("key-a"), start("key-b")
    check(start("key-a") == first, "the same Idempotency-Key gives back its session")
    status, _ = call("DELETE", f"/api/chunked-upload/{first}")
    check(status == 204, f"discard answered {status}")
    third = start("key-c")
    check(third not in (first, second), f"a session after a discard took the id {third} again")
    stub.control("/__stub/reset")
    check(start("key-d") == "ups_1", "reset restarts the session numbers")
    print("ok: chunked sessions keep distinct ids across discards")


def check_recording_session_routes(stub: Stub) -> None:
    """The probe, the recording-session calls and the token refresh answer by default."""

    status, body = empty_request(stub, "GET", "/generate_204", {})
    check(status == 204 and body == b"", f"generate_204 answered {status} {body!r}")
    bearer = {"Authorization": "Bearer smoke"}
    check(empty_request(stub, "POST", "/api/recordings/start", {})[0] == 401, "a start without a token is refused")
    started = [json.loads(empty_request(stub, "POST", "/api/recordings/start", bearer)[1]) for _ in range(2)]
    check([s["session_id"] for s in started] == ["rs_1", "rs_2"], f"start session ids: {started}")
    check(all(s["message"] for s in started), "a start reply carries its message")
    session = {**bearer, "X-Recording-Session-Id": "rs_1"}
    for action in ("heartbeat", "pause", "resume"):
        check(empty_request(stub, "POST", f"/api/recordings/{action}", session)[0] == 200, f"{action} with a session")
        check(empty_request(stub, "POST", f"/api/recordings/{action}", bearer)[0] == 422, f"{action} without a session")
    check(empty_request(stub, "POST", "/api/recordings/other", session)[0] == 404, "an unknown recording action")
    check(empty_request(stub, "POST", "/api/recordings/stop", bearer)[0] == 200, "stop")
    status, body = empty_request(stub, "POST", "/auth/refresh-token", bearer)
    check(status == 200 and json.loads(body) == {"access_token": "smoke.refreshed"}, f"refresh gave {status}")
    check(empty_request(stub, "POST", "/auth/refresh-token", {})[0] == 401, "a refresh without a token is refused")
    stub.control("/__stub/script", {"method": "GET", "path": "/generate_204",
                                     "responses": [{"status": 503}], "then": "default"})
    check(empty_request(stub, "GET", "/generate_204", {})[0] == 503, "a scripted probe answer")
    check(empty_request(stub, "GET", "/generate_204", {})[0] == 204, "the probe falls back to its route")
    print("ok: probe, recording-session and refresh routes")


def check_tls(folder: Path) -> None:
    openssl = shutil.which("openssl")
    if openssl is None:
        print("skip: TLS (no openssl)")
        return
    cert, key = folder / "cert.pem", folder / "key.pem"
    subprocess.run([openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", str(key), "-out", str(cert), "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True, timeout=IO_TIMEOUT)
    stub = Stub(folder, "--tls-cert", str(cert), "--tls-key", str(key))
    try:
        context = ssl.create_default_context(cafile=str(cert))
        status, body = get(stub.url("/__stub/health", "https"), context)
        check(status == 200 and json.loads(body) == {"ok": True}, f"TLS health gave {status}")
        status, _ = get(stub.url("/secure", "https"), context)
        check(status == 404, f"TLS default answered {status}")
        check([e["path"] for e in stub.requests()] == ["/secure"], "TLS requests are logged")
    finally:
        check(stub.stop() == 0, "the TLS stub stopped cleanly")
    print("ok: TLS")


def run(folder: Path) -> None:
    stub = Stub(folder)
    try:
        status, body = get(stub.url("/__stub/health"))
        check(status == 200, f"health answered {status}")
        check_scripted_status(stub)
        check_multipart(stub)
        check_chunked_big_upload(stub)
        check_reset(stub)
        check_hang(stub)
        check_delay(stub)
        check_late_default_route(stub)
        check_chunked_session_ids(stub)
        check_recording_session_routes(stub)
        check_stub_reset(stub)
    finally:
        code = stub.stop()
    check(code == 0, f"the stub exited with {code} on SIGTERM")
    check(not stub.port_file.exists(), "the port file is removed on exit")
    check((folder / "stdout").read_bytes() == b"", "the stub printed on stdout")
    errors = (folder / "stderr").read_text(errors="replace")
    check(errors == "", f"the stub printed errors:\n{errors}")
    print("ok: clean stop on SIGTERM, nothing printed")
    tls_folder = folder / "tls"
    tls_folder.mkdir()
    check_tls(tls_folder)


def main() -> int:
    def too_slow(signum, frame):
        raise Failure(f"the smoke test took longer than {OVERALL_TIMEOUT} s")

    signal.signal(signal.SIGALRM, too_slow)
    signal.alarm(OVERALL_TIMEOUT)
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="backend-stub-smoke-") as folder:
        try:
            run(Path(folder))
        except Failure as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            return 1
        except Exception as error:  # anything unexpected is a failure too, with its reason
            print(f"FAIL: {type(error).__name__}: {error}", file=sys.stderr)
            return 1
    print(f"backend stub smoke: all checks passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
