#!/usr/bin/python3
"""Smoke test of the web page's routes for the backend stand-in
(tests/support/page_routes.py): the bearer checked, "/admin/*" refused to
a non-administrator, the CORS headers for the page's origin, the preflight,
and an event stream fed by the control route. Exits 0 when all holds."""

from __future__ import annotations

import http.client
import json
import sys

from stand_in_smoke import PAGE, check, report, send_json as call, stand_in


def main() -> int:
    with stand_in("page_routes.py", prefix="page-routes-") as (port, _):
        scope = {"is_super_admin": False, "org_ids": ["o1"], "entry_org_id": "o1"}
        call(port, "POST", "/__page/state", {"users": {
            "t-user": {"id": 1, "email": "marie@example.fr", "is_admin": False, "admin_scope": scope},
            "t-admin": {"id": 2, "email": "admin@example.fr", "is_admin": True}}, "sse_tokens": ["s1"]})

        for token, path, status in [(None, "/auth/me", 401), ("t-nobody", "/auth/me", 401), ("t-user", "/auth/me", 200),
                                    (None, "/admin/users", 401), ("t-user", "/admin/users", 403),
                                    ("t-admin", "/admin/users", 200)]:
            headers = {"Authorization": f"Bearer {token}"} if token else {}
            got, _, _ = call(port, "GET", path, headers=headers)
            check(got == status, f"GET {path} with {token}: {status} ({got})")
        _, _, body = call(port, "GET", "/api/org/admin-scope", headers={"Authorization": "Bearer t-user"})
        check(body == scope, f"the user's admin scope: {body}")

        _, headers, _ = call(port, "GET", "/auth/me", headers={"Origin": PAGE, "Authorization": "Bearer t-user"})
        check(headers.get("Access-Control-Allow-Origin") == PAGE, f"CORS for the page's origin: {headers}")
        _, headers, _ = call(port, "GET", "/auth/me", headers={"Origin": "https://elsewhere.example"})
        check("Access-Control-Allow-Origin" not in headers, "no CORS for another origin")
        status, headers, _ = call(port, "OPTIONS", "/api/meetings", headers={
            "Origin": PAGE, "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "authorization"})
        check(status == 204 and headers.get("Access-Control-Allow-Headers") == "authorization"
              and headers.get("Access-Control-Allow-Origin") == PAGE, f"the preflight: {status} {headers}")

        status, _, _ = call(port, "GET", "/api/events/stream?sse_token=wrong")
        check(status == 401, f"an unknown stream token is refused: {status}")
        stream = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        stream.request("GET", "/api/events/stream?sse_token=s1", headers={"Origin": PAGE})
        reply = stream.getresponse()
        check(reply.status == 200 and reply.getheader("Content-Type") == "text/event-stream", "the stream opens")
        check(reply.fp.readline() == b": ouvert\n", "the stream says it is open")
        call(port, "POST", "/__page/events", {"event": {"type": "meeting.summary_ready", "meeting_id": 7}})
        line = b""
        while not line.startswith(b"data:"):
            line = reply.fp.readline()
            if not line:
                break
        check(json.loads(line[len(b"data:"):]) == {"type": "meeting.summary_ready", "meeting_id": 7},
              f"the posted event reaches the stream: {line!r}")
        stream.close()
    return report("page routes smoke")


if __name__ == "__main__":
    sys.exit(main())
