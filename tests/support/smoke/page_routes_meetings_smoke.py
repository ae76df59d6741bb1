#!/usr/bin/python3
"""Smoke test of the meeting routes for the backend stand-in
(tests/support/page_routes_meetings.py, with page_routes.py): the list and
one meeting for a known bearer, 404 for an unknown id, the upload's
preflight for the page's origin, and the upload itself answered with the
file's size and SHA-256, the same figures as its line in the stub's log.
Exits 0 when all holds."""

from __future__ import annotations

import hashlib
import json
import sys

from stand_in_smoke import PAGE, check, report, request as call, stand_in


def post_json(port: int, path: str, value) -> int:
    return call(port, "POST", path, json.dumps(value).encode(), {"Content-Type": "application/json"})[0]


def multipart(audio: bytes, title: str) -> tuple[bytes, str]:
    boundary = "----vantrel-smoke"
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"recording.webm\"\r\n"
            f"Content-Type: audio/webm\r\n\r\n").encode() + audio + (
        f"\r\n--{boundary}\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n{title}\r\n"
        f"--{boundary}--\r\n").encode()
    return body, f"multipart/form-data; boundary={boundary}"


def main() -> int:
    with stand_in("page_routes.py", "page_routes_meetings.py", prefix="page-routes-meetings-") as (port, folder):
        log = folder / "log.jsonl"
        post_json(port, "/__page/state", {"users": {"t-user": {"id": 1, "email": "marie@example.fr"}}})
        post_json(port, "/__page/meetings", {"meetings": [{"id": "m-1", "name": "Revue", "transcript_status": "completed"}]})
        user = {"Authorization": "Bearer t-user"}

        status, _, body = call(port, "GET", "/simple/meetings/", headers=user)
        check(status == 200 and [m["id"] for m in body] == ["m-1"], f"the list: {status} {body}")
        status, _, _ = call(port, "GET", "/simple/meetings/", headers={"Authorization": "Bearer t-nobody"})
        check(status == 401, f"the list refuses an unknown bearer: {status}")
        status, _, body = call(port, "GET", "/simple/meetings/m-1", headers=user)
        check(status == 200 and body["name"] == "Revue", f"one meeting: {status} {body}")
        status, _, body = call(port, "GET", "/simple/meetings/m-404", headers=user)
        check(status == 404 and body == {"detail": "Not Found"}, f"an unknown meeting: {status} {body}")

        status, headers, _ = call(port, "OPTIONS", "/api/simple/meetings/upload", headers={
            "Origin": PAGE, "Access-Control-Request-Method": "POST",
            "Access-Control-Request-Headers": "authorization, x-client"})
        check(status == 204 and headers.get("Access-Control-Allow-Origin") == PAGE
              and headers.get("Access-Control-Allow-Headers") == "authorization, x-client"
              and "POST" in headers.get("Access-Control-Allow-Methods", ""), f"the upload's preflight: {status} {headers}")

        audio = bytes(range(256)) * 4096
        body, content_type = multipart(audio, "Import du lundi")
        status, headers, meeting = call(port, "POST", "/api/simple/meetings/upload", body,
                                        {**user, "Origin": PAGE, "Content-Type": content_type})
        check(status == 200 and headers.get("Access-Control-Allow-Origin") == PAGE, f"the upload answers: {status}")
        check(meeting["file_size"] == len(audio) and meeting["file_sha256"] == hashlib.sha256(audio).hexdigest()
              and meeting["title"] == "Import du lundi", f"the upload's file arrived whole: {meeting}")
        line = [json.loads(l) for l in log.read_text().splitlines() if '"/api/simple/meetings/upload"' in l][-1]
        check(line["body_size"] == len(body) and line["body_sha256"] == hashlib.sha256(body).hexdigest(),
              "the log holds the body's size and SHA-256")
        _, _, listed = call(port, "GET", "/simple/meetings/", headers=user)
        check([m["id"] for m in listed] == ["m-1", meeting["id"]], f"the upload joins the list: {listed}")
        status, _, _ = call(port, "POST", "/api/simple/meetings/upload", body, {"Content-Type": content_type})
        check(status == 401, f"the upload refuses a request without bearer: {status}")
    return report("page meeting routes smoke")


if __name__ == "__main__":
    sys.exit(main())
