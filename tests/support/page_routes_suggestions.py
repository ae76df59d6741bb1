"""The backend's suggested actions for the page's tests, for backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes.py \\
                        --routes tests/support/page_routes_suggestions.py

Every route but the control one wants the bearer of a signed-in user
(page_routes.py's users, or an account of page_routes_profile.py): 401
{"detail": "Not authenticated"} otherwise.

State (JSON, replaced whole by POST /__suggestions/state):
    {"suggestions": [{"id", "meeting_id", "app_id", "task_type", "description",
                      "payload", "status"}, ...],
     "ensure": {"status": ..., "run_status": ...}}

Routes:
    POST /__suggestions/state              -> 200; the state above
    GET  /api/meetings/ID/suggestions      -> the suggestions of meeting ID, any status
    POST /api/meetings/ID/suggestions/ensure
                                           -> the state's "ensure", else
                                              {"status": "already_done", "run_status": "completed"}
    POST /api/suggestions/ID/confirm       -> {"ok": true}; the suggestion "executed"
    POST /api/suggestions/ID/dismiss       -> {"ok": true}; the suggestion "dismissed"
                                              (404 {"detail": "Not Found"} for an unknown ID)
    GET  /api/meetings/suggestions/badges  -> {"counts": {meeting id: pending count}}

Refusals are scripted with /__stub/script as usual.
"""

from __future__ import annotations

import copy

DONE = {"status": "already_done", "run_status": "completed"}


def register(stub) -> None:
    def held(state) -> dict:
        return state.store.setdefault("suggestions", {"suggestions": [], "ensure": None})

    def signed_in(request, state) -> bool:
        token = stub._bearer(request)
        if token is None:
            return False
        with state.store_lock:
            if token in state.store.get("profile", {}).get("accounts", {}):
                return True
            return token in state.store.get("page", {}).get("users", {})

    def authorised(handler):
        def route(request, state):
            if not signed_in(request, state):
                return stub.json_reply(401, {"detail": "Not authenticated"})
            with state.store_lock:
                return handler(request, held(state))
        return route

    def part(request, index: int) -> str:
        return request.path.split("/")[index]

    @stub.default_route("POST", "/__suggestions/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["suggestions"] = {"suggestions": copy.deepcopy(value.get("suggestions", [])),
                                          "ensure": copy.deepcopy(value.get("ensure"))}
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("GET", "/api/meetings/suggestions/badges")
    @authorised
    def badges(request, store):
        counts: dict[str, int] = {}
        for item in store["suggestions"]:
            if item.get("status") == "pending":
                counts[str(item.get("meeting_id"))] = counts.get(str(item.get("meeting_id")), 0) + 1
        return stub.json_reply(200, {"counts": counts})

    @stub.default_route("GET", "/api/meetings/*/suggestions")
    @authorised
    def of_meeting(request, store):
        meeting = part(request, 3)
        return stub.json_reply(200, [copy.deepcopy(i) for i in store["suggestions"] if str(i.get("meeting_id")) == meeting])

    @stub.default_route("POST", "/api/meetings/*/suggestions/ensure")
    @authorised
    def ensure(request, store):
        return stub.json_reply(200, store["ensure"] or DONE)

    def resolve(status: str):
        def handler(request, store):
            wanted = part(request, 3)
            found = next((i for i in store["suggestions"] if str(i.get("id")) == wanted), None)
            if found is None:
                return stub.json_reply(404, {"detail": "Not Found"})
            found["status"] = status
            return stub.json_reply(200, {"ok": True})
        return authorised(handler)

    stub.default_route("POST", "/api/suggestions/*/confirm")(resolve("executed"))
    stub.default_route("POST", "/api/suggestions/*/dismiss")(resolve("dismissed"))
