"""The backend routes of the meeting detail for the web page's tests, for
backend_stub.py (with page_routes.py and page_routes_meetings.py, whose users
and meetings they share):

    backend_stub.py ... --routes tests/support/page_routes.py \
                        --routes tests/support/page_routes_meetings.py \
                        --routes tests/support/page_routes_meeting_detail.py

The meetings shared with the user, the meeting changes (PUT /meetings/ID)
and the contacts come from page_routes_exchanges.py and page_routes_profile.py.

Routes (401 {"detail": "Not authenticated"} without a known bearer; 404
{"detail": "Not Found"} for a meeting the list does not hold):
    GET  /meetings/ID/speakers            -> {"speakers": []}
    POST /meetings/ID/speakers            -> {"ok": true}
    POST /simple/meetings/ID/auto-detect-speakers
                                          -> {"success": false, "detected": []}
    POST /meetings/ID/generate-summary    -> {"ok": true}; the meeting's
                                             summary_status turns "processing"
    POST /simple/meetings/ID/summary-feedback
                                          -> {"ok": true}
    POST /api/meetings/ID/share           -> {"ok": true}

A test turns a generation "completed" by posting the meetings again to
/__page/meetings; failures are scripted with /__stub/script as usual.
"""

from __future__ import annotations


def register(stub) -> None:
    def signed_in(request, state) -> bool:
        token = stub._bearer(request)
        with state.store_lock:
            users = state.store.get("page", {}).get("users", {})
        return token is not None and token in users

    def meeting_id(request, prefix: str) -> str:
        return request.path.removeprefix(prefix).split("/")[0]

    def with_meeting(prefix: str, act):
        def handler(request, state):
            if not signed_in(request, state):
                return stub.json_reply(401, {"detail": "Not authenticated"})
            wanted = meeting_id(request, prefix)
            with state.store_lock:
                found = next((m for m in state.store.get("page_meetings", []) if str(m.get("id")) == wanted), None)
                if found is None:
                    return stub.json_reply(404, {"detail": "Not Found"})
                return act(request, found)
        return handler

    def generate(request, meeting):
        meeting["summary_status"] = "processing"
        return stub.json_reply(200, {"ok": True})

    ok = lambda request, meeting: stub.json_reply(200, {"ok": True})  # noqa: E731

    stub.default_route("GET", "/meetings/*/speakers")(
        with_meeting("/meetings/", lambda request, meeting: stub.json_reply(200, {"speakers": []})))
    stub.default_route("POST", "/meetings/*/speakers")(with_meeting("/meetings/", ok))
    stub.default_route("POST", "/meetings/*/generate-summary")(with_meeting("/meetings/", generate))
    stub.default_route("POST", "/simple/meetings/*/auto-detect-speakers")(
        with_meeting("/simple/meetings/", lambda request, meeting: stub.json_reply(200, {"success": False, "detected": []})))
    stub.default_route("POST", "/simple/meetings/*/summary-feedback")(with_meeting("/simple/meetings/", ok))
    stub.default_route("POST", "/api/meetings/*/share")(with_meeting("/api/meetings/", ok))
