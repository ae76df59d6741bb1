#!/usr/bin/python3
"""A stand-in for the backend, for integration tests and for local development.

It listens on 127.0.0.1 only, speaks HTTP/1.1 with keep-alive (optionally over
TLS), streams every request body (Content-Length or chunked) through SHA-256
and an incremental multipart/form-data parser so uploads of any size use
bounded memory, and appends one JSON line per request to a log file.

Run:
    backend_stub.py --port-file FILE --log FILE [--port N]
                    [--tls-cert CERT --tls-key KEY] [--watch-parent]
                    [--routes FILE]...

--routes adds the default routes of a module (its register(stub) is called
with this module), such as page_routes.py for the web page's tests.

The port number is written to the port file once the socket listens.  The
server stops on SIGTERM or SIGINT (and, with --watch-parent, when the process
that started it goes away).

Control endpoints (never logged):
    GET  /__stub/health   -> 200 {"ok": true}
    POST /__stub/reset    -> forget all scripts, restart the sequence counter
    POST /__stub/script   -> {"method": "POST", "path": "/api/x/*/y",
                              "responses": [{...}, ...],
                              "then": "repeat_last" | "default"}
    POST /__stub/meetings -> {"count": N, "audio": [...]}: meetings the
                             default routes made (the first finalize of a
                             session, each single-request upload) since start
                             or reset; "audio" holds, per meeting, the SHA-256
                             of the audio samples it was made of (the "data"
                             of the WAV file, or of the chunks in index order),
                             and "made_by" the path of the request that made it

A scripted response is an object with these keys, all optional:
    status (int, default 200), body (any JSON value: a string is sent as
    text/plain, anything else as application/json; absent means an empty body),
    body_file (a path: the file's bytes, read when the script is installed,
    sent as application/octet-stream),
    headers (object), delay_ms (int), hang (bool), reset (bool),
    read_body_bytes (int: read at most this many body bytes before acting; the
    connection is closed afterwards because the rest of the body is unread),
    act (bool: the default route handles the request first, its work done
    and its answer dropped; the scripted reply then answers, resets or
    hangs: work done, answer lost),
    act_after_ms (int: the default route does the request's work this long
    after its body arrived, on a timer, while the scripted reply answers,
    resets or hangs; with a hang longer than the client's time-out the work
    is done after the client gave up),
    route (bool: answer what the default route answers, after delay_ms; the
    other keys are then ignored).

"method" and "path" are fnmatch globs ("*" matches "/" too) on the method and
on the path without its query.  "then" (default "default") says what happens
once the responses are used up: repeat the last one, or fall through.  A later
script for the same method and path replaces the earlier one; when several
scripts match, the newest wins.

Requests that no script answers go to the default routes (DEFAULT_ROUTES),
and to a 404 {"detail": "Not Found"} when no route matches either.

Each log line is a JSON object:
    seq, time (time.monotonic() when the request line arrived, the clock of
    C++'s steady_clock), method, path, query (raw), query_params ([[k, v]]),
    headers ([[name, value]] as received), http_version, connection (a number
    per TCP connection, to see keep-alive), body_size, body_sha256,
    body_json (JSON bodies under 1 MB), parts (multipart/form-data: name,
    filename, content_type, size, sha256, and value for small text parts),
    response_status (null unless answered), outcome ("answered", "reset",
    "hang", or "client_gone" when the client left before the body ended).
    Only when they apply: body_complete (false), body_error, body_json_error,
    multipart_error.
The line is written before the answer is sent, so a client that has its
answer can already read the line.
"""

from __future__ import annotations

import argparse
import dataclasses
import email.message
import email.parser
import email.utils
import fnmatch
import hashlib
import json
import os
import select
import signal
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Any, Callable

READ_SIZE = 64 * 1024
JSON_BODY_LIMIT = 1024 * 1024
PART_VALUE_LIMIT = 64 * 1024
FILE_KEEP_LIMIT = 16 * 1024 * 1024  # file parts up to this size are kept for the meetings' audio
PART_HEADERS_LIMIT = 64 * 1024
CONTROL_BODY_LIMIT = 16 * 1024 * 1024
CHUNK_LINE_LIMIT = 4096
HANG_POLL_MS = 100
NO_BODY = object()  # marks a reply without a body (distinct from JSON null)

METHODS = ("GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS")


# --------------------------------------------------------------------------
# Replies


@dataclasses.dataclass
class Reply:
    status: int = 200
    body: Any = NO_BODY
    headers: dict[str, str] = dataclasses.field(default_factory=dict)
    delay_ms: int = 0
    hang: bool = False
    reset: bool = False
    read_body_bytes: int | None = None
    act: bool = False
    act_after_ms: int | None = None
    route: bool = False
    # A route's streamed body: called with write(bytes) -> bool (False once
    # the client is gone) and the server's stopping event; the connection
    # closes when it returns. Not available to scripts.
    stream: Callable[[Callable[[bytes], bool], threading.Event], None] | None = None

    @property
    def outcome(self) -> str:
        if self.hang:
            return "hang"
        if self.reset:
            return "reset"
        return "answered"


class ScriptError(ValueError):
    pass


REPLY_KEYS = {"status", "body", "body_file", "headers", "delay_ms", "hang", "reset", "read_body_bytes", "act",
              "act_after_ms", "route"}


def reply_from_json(value: Any) -> Reply:
    if not isinstance(value, dict):
        raise ScriptError("each response must be an object")
    unknown = set(value) - REPLY_KEYS
    if unknown:
        raise ScriptError(f"unknown response keys: {sorted(unknown)}")
    reply = Reply()
    status = value.get("status", 200)
    if not isinstance(status, int) or isinstance(status, bool) or not 100 <= status <= 999:
        raise ScriptError("status must be an integer from 100 to 999")
    reply.status = status
    if "body" in value:
        reply.body = value["body"]
    if "body_file" in value:
        if not isinstance(value["body_file"], str):
            raise ScriptError("body_file must be a path")
        try:
            with open(value["body_file"], "rb") as served:
                reply.body = served.read()
        except OSError as error:
            raise ScriptError(f"body_file cannot be read: {error}") from None
    headers = value.get("headers", {})
    if not isinstance(headers, dict) or not all(isinstance(k, str) for k in headers):
        raise ScriptError("headers must be an object")
    reply.headers = {k: str(v) for k, v in headers.items()}
    for key in ("delay_ms", "read_body_bytes", "act_after_ms"):
        if key in value:
            number = value[key]
            if not isinstance(number, int) or isinstance(number, bool) or number < 0:
                raise ScriptError(f"{key} must be a non-negative integer")
            setattr(reply, key, number)
    reply.hang = bool(value.get("hang", False))
    reply.reset = bool(value.get("reset", False))
    reply.act = bool(value.get("act", False))
    reply.route = bool(value.get("route", False))
    if reply.hang and reply.reset:
        raise ScriptError("a response cannot both hang and reset")
    return reply


def json_reply(status: int, body: Any, headers: dict[str, str] | None = None) -> Reply:
    return Reply(status=status, body=body, headers=dict(headers or {}))


def encode_body(reply: Reply) -> tuple[bytes, str | None]:
    if reply.body is NO_BODY:
        return b"", None
    if isinstance(reply.body, str):
        return reply.body.encode("utf-8"), "text/plain; charset=utf-8"
    if isinstance(reply.body, (bytes, bytearray)):
        return bytes(reply.body), "application/octet-stream"
    return json.dumps(reply.body).encode("utf-8"), "application/json"


# --------------------------------------------------------------------------
# Scripts


@dataclasses.dataclass
class Script:
    method: str
    path: str
    responses: list[Reply]
    then: str
    used: int = 0

    def matches(self, method: str, path: str) -> bool:
        return fnmatch.fnmatchcase(method, self.method) and fnmatch.fnmatchcase(path, self.path)

    def next_reply(self) -> Reply | None:
        """The reply for the next matching request, or None to use the default routes."""
        if self.used < len(self.responses):
            reply = self.responses[self.used]
            self.used += 1
            return reply
        if self.then == "repeat_last" and self.responses:
            return self.responses[-1]
        return None


def script_from_json(value: Any) -> Script:
    if not isinstance(value, dict):
        raise ScriptError("a script must be a JSON object")
    unknown = set(value) - {"method", "path", "responses", "then"}
    if unknown:
        raise ScriptError(f"unknown script keys: {sorted(unknown)}")
    method = value.get("method")
    path = value.get("path")
    if not isinstance(method, str) or not method:
        raise ScriptError("method must be a non-empty string")
    if not isinstance(path, str) or not path.startswith("/"):
        raise ScriptError("path must be a string starting with '/'")
    responses = value.get("responses")
    if not isinstance(responses, list):
        raise ScriptError("responses must be a list")
    then = value.get("then", "default")
    if then not in ("repeat_last", "default"):
        raise ScriptError("then must be 'repeat_last' or 'default'")
    if then == "repeat_last" and not responses:
        raise ScriptError("'repeat_last' needs at least one response")
    return Script(method.upper(), path, [reply_from_json(r) for r in responses], then)


# --------------------------------------------------------------------------
# Requests as the handlers and the log see them


@dataclasses.dataclass
class Request:
    method: str
    path: str
    query: str
    query_params: list[list[str]]
    headers: list[list[str]]
    http_version: str
    connection: int
    time: float
    body_size: int = 0
    body_sha256: str = ""
    body_json: Any = NO_BODY
    body_json_error: str | None = None
    parts: list[dict[str, Any]] | None = None
    multipart_error: str | None = None
    body_error: str | None = None
    body_complete: bool = True
    part_bytes: list[bytes | None] = dataclasses.field(default_factory=list)  # per part, never logged
    form: list[tuple[str, str]] | None = None  # a small form-encoded body's fields, never logged

    def header(self, name: str, default: str | None = None) -> str | None:
        lowered = name.lower()
        for key, value in self.headers:
            if key.lower() == lowered:
                return value
        return default

    def log_entry(self, seq: int, reply: Reply | None, outcome: str) -> dict[str, Any]:
        entry: dict[str, Any] = {
            "seq": seq,
            "time": self.time,
            "method": self.method,
            "path": self.path,
            "query": self.query,
            "query_params": self.query_params,
            "headers": self.headers,
            "http_version": self.http_version,
            "connection": self.connection,
            "body_size": self.body_size,
            "body_sha256": self.body_sha256,
        }
        if not self.body_complete:
            entry["body_complete"] = False
        if self.body_json is not NO_BODY:
            entry["body_json"] = self.body_json
        if self.body_json_error is not None:
            entry["body_json_error"] = self.body_json_error
        if self.parts is not None:
            entry["parts"] = self.parts
        if self.multipart_error is not None:
            entry["multipart_error"] = self.multipart_error
        if self.body_error is not None:
            entry["body_error"] = self.body_error
        entry["response_status"] = reply.status if reply is not None and outcome == "answered" else None
        entry["outcome"] = outcome
        return entry


# --------------------------------------------------------------------------
# Default routes: what answers when no script matches.
# Add one with:
#
#     @default_route("POST", "/api/things/*")
#     def create_thing(request: Request, state: StubState) -> Reply:
#         return json_reply(201, {"id": 1})


@dataclasses.dataclass
class Route:
    method: str
    path: str
    handler: Callable[[Request, "StubState"], Reply]


DEFAULT_ROUTES: list[Route] = []

# Functions that see every answer before it is logged and sent, and may
# change it (add headers): (request, reply) -> None. A routes module (--routes)
# adds its own.
REPLY_HOOKS: list[Callable[["Request", Reply], None]] = []


def default_route(method: str, path: str):
    def register(handler):
        DEFAULT_ROUTES.append(Route(method.upper(), path, handler))
        return handler

    return register


@default_route("POST", "/simple/meetings/upload")
def simple_upload(request: Request, state: "StubState") -> Reply:
    """The single-request upload: one multipart part "file" -> transcript and summary."""
    if not request.header("Authorization", "").startswith("Bearer "):
        return json_reply(401, {"detail": "Not authenticated"})
    files = [p for p in (request.parts or []) if p.get("name") == "file"]
    if request.multipart_error or len(files) != 1:
        return json_reply(422, {"detail": "expected one multipart part named 'file'"})
    part = files[0]
    audio = _file_part_bytes(request, "file")
    with state.store_lock:
        _add_meeting(state, request, [audio])
    return json_reply(200, {
        "transcript_text": f"transcript of {part['filename']} ({part['size']} bytes)",
        "summary_text": f"summary of {part['filename']}",
        "sha256": part["sha256"],
    })


def _file_part_bytes(request: Request, name: str) -> bytes | None:
    for part, data in zip(request.parts or [], request.part_bytes):
        if part.get("name") == name and part.get("filename") is not None:
            return data
    return None


def wav_samples(data: bytes | None) -> bytes | None:
    """The bytes of a WAV file's "data" chunk (to its end when its size is wrong), or None."""
    if data is None or len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None
    at = 12
    while at + 8 <= len(data):
        kind = data[at:at + 4]
        size = struct.unpack_from("<I", data, at + 4)[0]
        if kind == b"data":
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return None


def _add_meeting(state: "StubState", request: Request, files: list[bytes | None]) -> None:
    """Counts one meeting made of these WAV files' samples, in order (the caller holds store_lock)."""
    state.store["meetings"] = state.store.get("meetings", 0) + 1
    samples = [wav_samples(f) for f in files]
    digest = hashlib.sha256(b"".join(samples)).hexdigest() if all(s is not None for s in samples) else None
    state.store.setdefault("meeting_audio", []).append(digest)
    state.store.setdefault("meeting_requests", []).append(request.path)


# The chunked upload: start -> chunk... -> finalize, with reconcile and discard.
# Sessions live in state.store["chunked"]: id -> {"key", "chunks": {index: sha256}, "meeting_id"}.

CHUNKED_PREFIX = "/api/chunked-upload/"


def _chunked_sessions(state: "StubState") -> dict[str, dict[str, Any]]:
    return state.store.setdefault("chunked", {})


def _chunked_session_id(request: Request) -> str:
    return request.path[len(CHUNKED_PREFIX):].split("/", 1)[0]


def _part_value(request: Request, name: str) -> str | None:
    for part in request.parts or []:
        if part.get("name") == name and part.get("filename") is None:
            return part.get("value")
    return None


@default_route("POST", "/api/chunked-upload/start")
def chunked_start(request: Request, state: "StubState") -> Reply:
    """Opens a session; the same Idempotency-Key gives back the same session."""
    if not request.header("Authorization", "").startswith("Bearer "):
        return json_reply(401, {"detail": "Not authenticated"})
    key = request.header("Idempotency-Key")
    if not key:
        return json_reply(422, {"detail": "missing Idempotency-Key"})
    with state.store_lock:
        sessions = _chunked_sessions(state)
        for session_id, session in sessions.items():
            if session["key"] == key:
                return json_reply(200, {"upload_session_id": session_id})
        # Numbered by a counter, not by the sessions still open: after a
        # discard a new session must not take the id of one still in use.
        opened = state.store.get("chunked_opened", 0) + 1
        state.store["chunked_opened"] = opened
        session_id = f"ups_{opened}"
        sessions[session_id] = {"key": key, "chunks": {}, "chunk_bytes": {}, "meeting_id": None}
    return json_reply(200, {"upload_session_id": session_id})


@default_route("POST", "/api/chunked-upload/*/chunk")
def chunked_chunk(request: Request, state: "StubState") -> Reply:
    """Stores one chunk after checking its index and its X-Chunk-SHA256."""
    if not request.header("Authorization", "").startswith("Bearer "):
        return json_reply(401, {"detail": "Not authenticated"})
    files = [p for p in (request.parts or []) if p.get("name") == "file"]
    index = _part_value(request, "chunk_index")
    if request.multipart_error or len(files) != 1 or index is None or not index.isdigit():
        return json_reply(422, {"detail": "expected the parts 'chunk_index' and 'file'"})
    if files[0]["sha256"] != request.header("X-Chunk-SHA256"):
        return json_reply(422, {"detail": "sha256 mismatch"})
    with state.store_lock:
        session = _chunked_sessions(state).get(_chunked_session_id(request))
        if session is None:
            return json_reply(404, {"detail": "upload session not found"})
        session["chunks"][int(index)] = files[0]["sha256"]
        session["chunk_bytes"][int(index)] = _file_part_bytes(request, "file")
    return json_reply(200, {"chunk_index": int(index), "received": True})


@default_route("POST", "/api/chunked-upload/*/finalize")
def chunked_finalize(request: Request, state: "StubState") -> Reply:
    """Makes the meeting once every chunk 0..total_chunks-1 has arrived."""
    if not request.header("Authorization", "").startswith("Bearer "):
        return json_reply(401, {"detail": "Not authenticated"})
    total = _part_value(request, "total_chunks")
    if total is None or not total.isdigit():
        return json_reply(422, {"detail": "missing total_chunks"})
    session_id = _chunked_session_id(request)
    with state.store_lock:
        session = _chunked_sessions(state).get(session_id)
        if session is None:
            return json_reply(404, {"detail": "upload session not found"})
        if sorted(session["chunks"]) != list(range(int(total))):
            return json_reply(422, {"detail": f"chunks received: {sorted(session['chunks'])}"})
        if session["meeting_id"] is None:  # a repeated finalize makes no second meeting
            _add_meeting(state, request, [session["chunk_bytes"].get(i) for i in range(int(total))])
        session["meeting_id"] = f"meeting_{session_id}"
    title = _part_value(request, "title") or ""
    return json_reply(200, {
        "id": f"meeting_{session_id}",
        "transcript_text": f"transcript of {title} ({total} chunks)",
        "summary_text": f"summary of {title}",
    })


@default_route("GET", "/api/chunked-upload/*/reconcile")
def chunked_reconcile(request: Request, state: "StubState") -> Reply:
    if not request.header("Authorization", "").startswith("Bearer "):
        return json_reply(401, {"detail": "Not authenticated"})
    with state.store_lock:
        session = _chunked_sessions(state).get(_chunked_session_id(request))
        meeting_id = session["meeting_id"] if session else None
    return json_reply(200, {
        "session_exists": session is not None,
        "meeting_id": meeting_id,
        "recommended_action": "none" if meeting_id else ("finalize" if session else "restart"),
        "auto_finalized": False,
    })


@default_route("DELETE", "/api/chunked-upload/*")
def chunked_discard(request: Request, state: "StubState") -> Reply:
    if not request.header("Authorization", "").startswith("Bearer "):
        return json_reply(401, {"detail": "Not authenticated"})
    with state.store_lock:
        gone = _chunked_sessions(state).pop(_chunked_session_id(request), None)
    if gone is None:
        return json_reply(404, {"detail": "upload session not found"})
    return Reply(status=204)


# The recording session: start -> heartbeat / pause / resume ... -> stop, and
# the token refresh. Session ids come from a counter in state.store.

def _bearer(request: Request) -> str | None:
    value = request.header("Authorization", "") or ""
    return value[len("Bearer "):] if value.startswith("Bearer ") and len(value) > len("Bearer ") else None


@default_route("GET", "/generate_204")
def generate_204(request: Request, state: "StubState") -> Reply:
    """The connectivity probe's endpoint: 204 with an empty body."""
    return Reply(status=204)


@default_route("POST", "/api/recordings/start")
def recording_start(request: Request, state: "StubState") -> Reply:
    if _bearer(request) is None:
        return json_reply(401, {"detail": "Not authenticated"})
    with state.store_lock:
        opened = state.store.get("recordings_opened", 0) + 1
        state.store["recordings_opened"] = opened
    return json_reply(200, {
        "message": "Recording started",
        "session_id": f"rs_{opened}",
        "device_type": request.header("X-Device-Type"),
        "timestamp": "2025-01-01T00:00:00+00:00",
    })


@default_route("POST", "/api/recordings/stop")
def recording_stop(request: Request, state: "StubState") -> Reply:
    if _bearer(request) is None:
        return json_reply(401, {"detail": "Not authenticated"})
    return json_reply(200, {"message": "Recording stopped"})


@default_route("POST", "/api/recordings/*")
def recording_event(request: Request, state: "StubState") -> Reply:
    """heartbeat, pause and resume: each needs the token and the session id."""
    action = request.path[len("/api/recordings/"):]
    if action not in ("heartbeat", "pause", "resume"):
        return not_found(request, state)
    if _bearer(request) is None:
        return json_reply(401, {"detail": "Not authenticated"})
    if not request.header("X-Recording-Session-Id"):
        return json_reply(422, {"detail": "missing X-Recording-Session-Id"})
    return json_reply(200, {"ok": True, "action": action})


@default_route("POST", "/auth/refresh-token")
def refresh_token(request: Request, state: "StubState") -> Reply:
    token = _bearer(request)
    if token is None:
        return json_reply(401, {"detail": "Not authenticated"})
    return json_reply(200, {"access_token": f"{token}.refreshed"})


def not_found(request: Request, state: "StubState") -> Reply:
    return json_reply(404, {"detail": "Not Found"})


def route_for(method: str, path: str) -> Callable[[Request, "StubState"], Reply]:
    for route in DEFAULT_ROUTES:
        if fnmatch.fnmatchcase(method, route.method) and fnmatch.fnmatchcase(path, route.path):
            return route.handler
    return not_found


# --------------------------------------------------------------------------
# Shared state: scripts, sequence numbers, the log


class StubState:
    def __init__(self, log_path: str):
        self._lock = threading.Lock()
        self._scripts: list[Script] = []
        self._seq = 0
        self._connections = 0
        self._log = open(log_path, "ab", buffering=0)
        # For default routes that remember things between requests; cleared by reset.
        self.store: dict[str, Any] = {}
        self.store_lock = threading.Lock()

    def close(self) -> None:
        with self._lock:
            self._log.close()

    def add_script(self, script: Script) -> None:
        with self._lock:
            self._scripts = [s for s in self._scripts if (s.method, s.path) != (script.method, script.path)]
            self._scripts.append(script)

    def reset(self) -> None:
        with self._lock:
            self._scripts.clear()
            self._seq = 0
        with self.store_lock:
            self.store.clear()

    def scripted_reply(self, method: str, path: str) -> Reply | None:
        """Consumes the next reply of the newest script that matches, if any."""
        with self._lock:
            for script in reversed(self._scripts):
                if script.matches(method, path):
                    return script.next_reply()
        return None

    def next_connection_id(self) -> int:
        with self._lock:
            self._connections += 1
            return self._connections

    def log(self, request: Request, reply: Reply | None, outcome: str) -> None:
        with self._lock:
            self._seq += 1
            entry = request.log_entry(self._seq, reply, outcome)
            line = json.dumps(entry, separators=(",", ":")) + "\n"
            self._log.write(line.encode("utf-8"))


# --------------------------------------------------------------------------
# Request bodies


class BodyError(ValueError):
    """The body is malformed (bad chunk framing, bad Content-Length)."""


class ClientGone(ConnectionError):
    """The client closed the connection before the body ended."""


def is_json_type(content_type: str) -> bool:
    media = content_type.split(";", 1)[0].strip().lower()
    return media == "application/json" or media.endswith("+json")


def header_params(value: str, header: str = "content-type") -> email.message.Message:
    message = email.message.Message()
    message[header] = value
    return message


def collapse(value: Any) -> str | None:
    if value is None:
        return None
    return email.utils.collapse_rfc2231_value(value)


class MultipartParser:
    """Splits a multipart body fed in arbitrary pieces, hashing each part as it goes.

    Only the delimiter's length of bytes (plus part headers) is ever buffered.
    """

    def __init__(self, boundary: str):
        self._delim = b"\r\n--" + boundary.encode("latin-1")
        # A leading CRLF lets a boundary at the very start match like any other.
        self._buf = bytearray(b"\r\n")
        self._state = "preamble"  # preamble, boundary_line, headers, body, epilogue
        self._part: dict[str, Any] | None = None
        self._hash: Any = None
        self._value: bytearray | None = None
        self._kept: bytearray | None = None
        self.parts: list[dict[str, Any]] = []
        self.part_bytes: list[bytes | None] = []
        self.error: str | None = None

    def feed(self, data: bytes) -> None:
        if self.error is None and self._state != "epilogue":
            self._buf += data
            self._run()

    def finish(self) -> None:
        if self.error is None and self._state != "epilogue":
            if self._state == "body":
                self._emit(len(self._buf))
                self._finish_part()
            self.error = "the body ended before the closing boundary"

    def _run(self) -> None:
        while self.error is None:
            if self._state in ("preamble", "body"):
                if not self._scan_for_delimiter():
                    return
            elif self._state == "boundary_line":
                end = self._buf.find(b"\r\n")
                if end < 0:
                    if len(self._buf) > 1024:
                        self.error = "boundary line too long"
                    return
                if self._buf[:end].strip(b" \t"):
                    self.error = "unexpected bytes after a boundary"
                    return
                del self._buf[: end + 2]
                self._state = "headers"
            elif self._state == "headers":
                if self._buf.startswith(b"\r\n"):
                    raw = b""
                    del self._buf[:2]
                else:
                    end = self._buf.find(b"\r\n\r\n")
                    if end < 0:
                        if len(self._buf) > PART_HEADERS_LIMIT:
                            self.error = "part headers too long"
                        return
                    raw = bytes(self._buf[:end])
                    del self._buf[: end + 4]
                self._start_part(raw)
                self._state = "body"
            else:  # epilogue
                self._buf.clear()
                return

    def _scan_for_delimiter(self) -> bool:
        """Consumes content up to the next real delimiter. False when more input is needed."""
        start = 0
        while True:
            at = self._buf.find(self._delim, start)
            if at < 0:
                self._emit(max(0, len(self._buf) - (len(self._delim) - 1)))
                return False
            after = at + len(self._delim)
            if len(self._buf) < after + 2:
                self._emit(at)  # what comes before a possible delimiter is content either way
                return False
            follow = bytes(self._buf[after : after + 2])
            if follow == b"--" or follow == b"\r\n" or follow[:1] in (b" ", b"\t"):
                self._emit(at)  # the delimiter now starts the buffer
                if self._state == "body":
                    self._finish_part()
                del self._buf[: len(self._delim)]
                if follow == b"--":
                    self._state = "epilogue"
                    self._buf.clear()
                else:
                    self._state = "boundary_line"
                return True
            start = at + 1  # the boundary text occurs inside the content

    def _emit(self, count: int) -> None:
        if count <= 0:
            return
        if self._state == "body":
            with memoryview(self._buf) as view:
                piece = view[:count]
                self._hash.update(piece)
                self._part["size"] += count
                if self._value is not None:
                    if len(self._value) + count >= PART_VALUE_LIMIT:
                        self._value = None
                    else:
                        self._value += piece
                if self._kept is not None:
                    if len(self._kept) + count > FILE_KEEP_LIMIT:
                        self._kept = None
                    else:
                        self._kept += piece
                piece.release()
        del self._buf[:count]

    def _start_part(self, raw: bytes) -> None:
        headers = email.parser.HeaderParser().parsestr(raw.decode("utf-8", "replace") + "\r\n\r\n")
        disposition = headers.get("Content-Disposition")
        name = filename = None
        if disposition is not None:
            name = collapse(headers.get_param("name", header="content-disposition"))
            filename = collapse(headers.get_param("filename", header="content-disposition"))
        content_type = headers.get("Content-Type")
        self._part = {
            "name": name,
            "filename": filename,
            "content_type": content_type,
            "size": 0,
            "sha256": "",
        }
        self._hash = hashlib.sha256()
        self._value = bytearray() if filename is None else None
        self._kept = bytearray() if filename is not None else None

    def _finish_part(self) -> None:
        part = self._part
        part["sha256"] = self._hash.hexdigest()
        if self._value is not None:
            part["value"] = self._value.decode("utf-8", "replace")
        self.parts.append(part)
        self.part_bytes.append(bytes(self._kept) if self._kept is not None else None)
        self._part = self._hash = self._value = self._kept = None


class SmallBody:
    """Collects a control request's body, which is small."""

    def __init__(self) -> None:
        self._chunks: list[bytes] = []
        self._size = 0

    def feed(self, data: bytes) -> None:
        self._size += len(data)
        if self._size > CONTROL_BODY_LIMIT:
            raise BodyError("control request too large")
        self._chunks.append(data)

    def data(self) -> bytes:
        return b"".join(self._chunks)


class BodySink:
    """Everything the log keeps of a body: its size, its hash, small JSON, multipart parts."""

    def __init__(self, content_type: str):
        self.size = 0
        self._hash = hashlib.sha256()
        self._json = bytearray() if is_json_type(content_type) else None
        form_type = content_type.split(";", 1)[0].strip().lower() == "application/x-www-form-urlencoded"
        self._form = bytearray() if form_type else None
        self.multipart: MultipartParser | None = None
        if content_type.split(";", 1)[0].strip().lower() == "multipart/form-data":
            boundary = header_params(content_type).get_param("boundary")
            if isinstance(boundary, str) and boundary:
                self.multipart = MultipartParser(boundary)

    def feed(self, data: bytes) -> None:
        self.size += len(data)
        self._hash.update(data)
        if self._json is not None:
            if len(self._json) + len(data) >= JSON_BODY_LIMIT:
                self._json = None
            else:
                self._json += data
        if self._form is not None:
            if len(self._form) + len(data) >= PART_VALUE_LIMIT:
                self._form = None
            else:
                self._form += data
        if self.multipart is not None:
            self.multipart.feed(data)

    def fill(self, request: Request, complete: bool) -> None:
        request.body_size = self.size
        request.body_sha256 = self._hash.hexdigest()
        request.body_complete = complete
        if self._json is not None and complete and self.size > 0:
            try:
                request.body_json = json.loads(self._json.decode("utf-8"))
            except ValueError as error:
                request.body_json_error = str(error)
        if self._form is not None and complete:
            request.form = urllib.parse.parse_qsl(self._form.decode("utf-8", "replace"), keep_blank_values=True)
        if self.multipart is not None:
            if complete:
                self.multipart.finish()
            request.parts = self.multipart.parts
            request.part_bytes = self.multipart.part_bytes
            request.multipart_error = self.multipart.error


# --------------------------------------------------------------------------
# The HTTP side


class StubHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # An answer leaves in two writes (headers, then body): without TCP_NODELAY
    # the body waits for the client's delayed ACK, about 40 ms on every
    # request after the first on a kept connection.
    disable_nagle_algorithm = True
    server: "StubServer"

    def version_string(self) -> str:
        return "BackendStub/1"

    def setup(self) -> None:
        super().setup()
        self.connection_id = self.server.state.next_connection_id()

    def log_message(self, format: str, *args: Any) -> None:  # keep the output quiet
        pass

    # -- dispatch ----------------------------------------------------------

    def _dispatch(self) -> None:
        started = time.monotonic()
        target = self.path
        if "://" in target.split("?", 1)[0]:  # absolute form
            split = urllib.parse.urlsplit(target)
            path, query = split.path or "/", split.query
        else:
            path, _, query = target.partition("?")
            path = path.split("#", 1)[0]
            query = query.split("#", 1)[0]
        if path.startswith("/__stub/"):
            self._control(path)
            return

        state = self.server.state
        request = Request(
            method=self.command,
            path=path,
            query=query,
            query_params=[[k, v] for k, v in urllib.parse.parse_qsl(query, keep_blank_values=True)],
            headers=[[k, v] for k, v in self.headers.items()],
            http_version=self.request_version,
            connection=self.connection_id,
            time=started,
        )
        reply = state.scripted_reply(self.command, path)
        limit = reply.read_body_bytes if reply is not None else None

        sink = BodySink(self.headers.get("Content-Type", ""))
        try:
            complete = self._read_body(sink, limit)
        except ClientGone:
            sink.fill(request, complete=False)
            state.log(request, None, "client_gone")
            self.close_connection = True
            return
        except BodyError as error:
            sink.fill(request, complete=False)
            request.body_error = str(error)
            reply = json_reply(400, {"detail": str(error)}, {"Connection": "close"})
            state.log(request, reply, "answered")
            self._answer(reply)
            return
        sink.fill(request, complete)
        if not complete:
            self.close_connection = True

        if reply is None:
            reply = route_for(self.command, path)(request, state)
        elif reply.act_after_ms is not None:
            later = threading.Timer(reply.act_after_ms / 1000, route_for(self.command, path), (request, state))
            later.daemon = True
            later.start()
        elif reply.act:
            route_for(self.command, path)(request, state)
        elif reply.route:
            delay_ms = reply.delay_ms
            reply = route_for(self.command, path)(request, state)
            reply.delay_ms = delay_ms
        for hook in REPLY_HOOKS:
            hook(request, reply)
        state.log(request, reply, reply.outcome)

        if reply.delay_ms and self.server.stopping.wait(reply.delay_ms / 1000):
            self.close_connection = True
            return
        if reply.hang:
            self._hang()
        elif reply.reset:
            self._reset()
        elif reply.stream is not None:
            self._stream(reply)
        else:
            self._answer(reply)

    # -- bodies ------------------------------------------------------------

    def _read_body(self, sink: BodySink, limit: int | None) -> bool:
        """Streams the body into the sink. True when all of it was read."""
        encoding = self.headers.get("Transfer-Encoding", "")
        if encoding:
            if encoding.replace(" ", "").lower().split(",")[-1] != "chunked":
                raise BodyError(f"unsupported Transfer-Encoding: {encoding}")
            return self._read_chunked(sink, limit)
        length_header = self.headers.get_all("Content-Length") or []
        if not length_header:
            return True
        if len(set(v.strip() for v in length_header)) != 1 or not length_header[0].strip().isdigit():
            raise BodyError("bad Content-Length")
        return self._read_exact(sink, int(length_header[0]), limit)

    def _read_exact(self, sink: BodySink, length: int, limit: int | None) -> bool:
        remaining = length if limit is None else min(length, limit)
        while remaining > 0:
            data = self.rfile.read(min(READ_SIZE, remaining))
            if not data:
                raise ClientGone()
            sink.feed(data)
            remaining -= len(data)
        return limit is None or limit >= length

    def _read_line(self) -> bytes:
        line = self.rfile.readline(CHUNK_LINE_LIMIT + 1)
        if not line:
            raise ClientGone()
        if len(line) > CHUNK_LINE_LIMIT or not line.endswith(b"\n"):
            raise BodyError("chunk framing line too long")
        return line

    def _read_chunked(self, sink: BodySink, limit: int | None) -> bool:
        budget = limit
        while True:
            size_text = self._read_line().split(b";", 1)[0].strip()
            try:
                size = int(size_text, 16)
            except ValueError:
                raise BodyError(f"bad chunk size {size_text[:40]!r}") from None
            if size < 0:
                raise BodyError("bad chunk size")
            if size == 0:
                break
            if budget is not None and budget < size:
                self._read_exact(sink, budget, None)
                return False
            self._read_exact(sink, size, None)
            if budget is not None:
                budget -= size
            if self._read_line() not in (b"\r\n", b"\n"):
                raise BodyError("missing CRLF after a chunk")
        while self._read_line() not in (b"\r\n", b"\n"):  # trailers
            pass
        return True

    def _read_small_body(self) -> bytes:
        collector = SmallBody()
        self._read_body(collector, None)  # type: ignore[arg-type]
        return collector.data()

    # -- outcomes ----------------------------------------------------------

    def _answer(self, reply: Reply) -> None:
        body, content_type = encode_body(reply)
        self.send_response(reply.status)
        names = {name.lower() for name in reply.headers}
        if content_type is not None and "content-type" not in names:
            self.send_header("Content-Type", content_type)
        if "content-length" not in names:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.close_connection = True  # the script chose the framing; don't trust it for reuse
        for name, value in reply.headers.items():
            self.send_header(name, value)
        if self.close_connection and "connection" not in names:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)
        self.wfile.flush()

    def _stream(self, reply: Reply) -> None:
        """Sends the head, then what the route's stream writes, until it returns."""
        self.close_connection = True
        self.send_response(reply.status)
        for name, value in reply.headers.items():
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()

        def write(data: bytes) -> bool:
            try:
                self.wfile.write(data)
                self.wfile.flush()
                return True
            except (ConnectionError, OSError):
                return False

        reply.stream(write, self.server.stopping)

    def _hang(self) -> None:
        """Never answers; returns when the client goes away or the server stops."""
        self.close_connection = True
        poller = select.poll()
        poller.register(self.connection.fileno(), select.POLLRDHUP | select.POLLHUP | select.POLLERR)
        while not self.server.stopping.is_set():
            if poller.poll(HANG_POLL_MS):
                return

    def _reset(self) -> None:
        """Closes the connection with a TCP RST instead of an answer."""
        self.close_connection = True
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        # The socket only really closes once its reader is closed too.  The writer is
        # left alone: the base class flushes it after every request.
        try:
            self.rfile.close()
        except (OSError, ValueError):
            pass
        self.connection.close()  # no TLS close_notify, no FIN: the socket goes away with RST

    # -- control API -------------------------------------------------------

    def _control(self, path: str) -> None:
        state = self.server.state
        try:
            raw = self._read_small_body()
        except BodyError as error:
            self._answer(json_reply(400, {"detail": str(error)}, {"Connection": "close"}))
            return
        except ClientGone:
            self.close_connection = True
            return
        if path == "/__stub/health" and self.command in ("GET", "HEAD"):
            self._answer(json_reply(200, {"ok": True}))
        elif path == "/__stub/reset" and self.command == "POST":
            state.reset()
            self._answer(json_reply(200, {"ok": True}))
        elif path == "/__stub/meetings" and self.command == "POST":
            with state.store_lock:
                count = state.store.get("meetings", 0)
                audio = list(state.store.get("meeting_audio", []))
                made_by = list(state.store.get("meeting_requests", []))
            self._answer(json_reply(200, {"count": count, "audio": audio, "made_by": made_by}))
        elif path == "/__stub/script" and self.command == "POST":
            try:
                script = script_from_json(json.loads(raw.decode("utf-8")))
            except (ValueError, ScriptError) as error:
                self._answer(json_reply(400, {"detail": str(error)}))
                return
            state.add_script(script)
            self._answer(json_reply(200, {"ok": True}))
        else:
            self._answer(json_reply(404, {"detail": "Not Found"}))


for _method in METHODS:
    setattr(StubHandler, "do_" + _method, StubHandler._dispatch)


class StubServer(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128

    def __init__(self, address: tuple[str, int], state: StubState, tls: ssl.SSLContext | None):
        self.state = state
        self.tls = tls
        self.stopping = threading.Event()
        super().__init__(address, StubHandler)

    def server_bind(self) -> None:
        # HTTPServer.server_bind looks the host name up, which can stall without DNS.
        socketserver.TCPServer.server_bind(self)
        host, port = self.server_address[:2]
        self.server_name = host
        self.server_port = port

    def get_request(self):
        sock, address = super().get_request()
        if self.tls is not None:
            # The handshake happens on first read, in the connection's own thread.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def handle_error(self, request, client_address) -> None:
        error = sys.exc_info()[1]
        if isinstance(error, (ConnectionError, TimeoutError, ssl.SSLError, ssl.SSLEOFError)):
            return  # clients going away, or failing the TLS handshake, are normal here
        super().handle_error(request, client_address)


# --------------------------------------------------------------------------
# Startup


def write_port_file(path: str, port: int) -> None:
    temp = f"{path}.{os.getpid()}.tmp"
    with open(temp, "w", encoding="ascii") as out:
        out.write(f"{port}\n")
        out.flush()
        os.fsync(out.fileno())
    os.replace(temp, path)


def watch_parent(stopping: threading.Event) -> None:
    parent = os.getppid()
    while not stopping.wait(0.2):
        if os.getppid() != parent:
            os.kill(os.getpid(), signal.SIGTERM)
            return


def load_routes(path: str) -> None:
    """Runs the routes module's register() with this module, so that its
    routes land in the DEFAULT_ROUTES the server reads."""
    import importlib.util
    spec = importlib.util.spec_from_file_location(os.path.splitext(os.path.basename(path))[0], path)
    if spec is None or spec.loader is None:
        raise SystemExit(f"backend_stub: cannot load {path}")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    module.register(sys.modules[__name__])


def parse_args(argv: list[str] | None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description="Stand-in backend for tests, on 127.0.0.1.")
    parser.add_argument("--port-file", required=True, help="where to write the port once listening")
    parser.add_argument("--log", required=True, help="JSON-lines request log (appended to)")
    parser.add_argument("--port", type=int, default=0, help="port to bind (default: any free one)")
    parser.add_argument("--tls-cert", help="PEM certificate: serve HTTPS")
    parser.add_argument("--tls-key", help="PEM private key for --tls-cert")
    parser.add_argument("--watch-parent", action="store_true", help="stop when the parent process exits")
    parser.add_argument("--routes", action="append", default=[],
                        help="a Python file whose register(stub) adds default routes and reply hooks")
    args = parser.parse_args(argv)
    if bool(args.tls_cert) != bool(args.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    return args


def main(argv: list[str] | None = None) -> int:
    args = parse_args(argv)
    stop_signals = {signal.SIGTERM, signal.SIGINT}
    # Blocked before any thread starts, so every thread inherits it and sigwait() below gets them.
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)

    tls = None
    if args.tls_cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        try:
            tls.load_cert_chain(args.tls_cert, args.tls_key)
        except (OSError, ssl.SSLError) as error:
            print(f"backend_stub: cannot load the TLS certificate: {error}", file=sys.stderr)
            return 2

    for path in args.routes:
        load_routes(path)

    try:
        state = StubState(args.log)
        server = StubServer(("127.0.0.1", args.port), state, tls)
    except OSError as error:
        print(f"backend_stub: cannot start: {error}", file=sys.stderr)
        return 2

    write_port_file(args.port_file, server.server_address[1])
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    if args.watch_parent:
        threading.Thread(target=watch_parent, args=(server.stopping,), daemon=True).start()

    signal.sigwait(stop_signals)
    server.stopping.set()
    server.shutdown()
    server.server_close()
    state.close()
    try:
        os.remove(args.port_file)
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
