"""A control route for the meetings at scale (the web page's benchmarks), for
backend_stub.py beside page_routes_meetings.py, whose list it grows:

    POST /__page/meetings/more {"meetings": [{...}, ...]} -> 200; the meetings
         appended to those POST /__page/meetings set

A JSON body is read whole up to 1 MiB only, so a list of thousands of
meetings is set in parts: the first through /__page/meetings, the others
through this route.
"""

from __future__ import annotations


def register(stub) -> None:
    @stub.default_route("POST", "/__page/meetings/more")
    def more_meetings(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else None
        listed = value.get("meetings") if value else None
        if not isinstance(listed, list):
            return stub.json_reply(400, {"detail": "a JSON body {\"meetings\": [...]} under 1 MiB"})
        with state.store_lock:
            state.store.setdefault("page_meetings", []).extend(m for m in listed if isinstance(m, dict))
        return stub.json_reply(200, {"ok": True})
