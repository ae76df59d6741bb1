"""The backend's view of the user's connected calendar, for backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes.py \
                        --routes tests/support/page_routes_calendar.py

The users themselves (bearer tokens, /auth/me) are page_routes.py's; this
module keeps each user's upcoming meetings.

State (JSON, replaced whole by POST /__calendar/state):
    {"events": {"<bearer token>": [{"id": "e1", "title": "...",
                                    "start": "2026-12-16T10:00:00Z",
                                    "end": "2026-12-16T10:30:00Z"}, ...]}}
An event may give "starts_in_s" (seconds) in place of "start": its start is
then fixed at the first read that returns it, that many seconds after that
read, and stays the same for every later read (a meeting "in 50 s" for the
first poll whenever it comes, not a meeting whose start moves).

Routes:
    POST /__calendar/state           -> 200; the state above
    GET  /calendar/upcoming-events?minutes=M[&force=true]
                                     -> {"events": [...]}: the bearer's events in
                                        the order given, whatever M (the
                                        request log keeps M and force); 404
                                        {"detail": "No calendar connected"}
                                        for a user of page_routes.py without
                                        events in the state; 401 {"detail":
                                        "Not authenticated"} for an unknown bearer
"""

from __future__ import annotations

import copy
import datetime


def _start_after(seconds: float) -> str:
    when = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds)
    return when.isoformat(timespec="milliseconds").replace("+00:00", "Z")


def register(stub) -> None:
    def events_of(state) -> dict:
        return state.store.setdefault("calendar", {"events": {}})["events"]

    @stub.default_route("POST", "/__calendar/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        events = value.get("events", {})
        with state.store_lock:
            state.store["calendar"] = {"events": copy.deepcopy(events) if isinstance(events, dict) else {}}
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("GET", "/calendar/upcoming-events")
    def upcoming(request, state):
        token = stub._bearer(request)
        with state.store_lock:
            held = events_of(state).get(token) if token else None
            if held is not None:
                for event in held:
                    if "start" not in event and isinstance(event.get("starts_in_s"), (int, float)):
                        event["start"] = _start_after(event.pop("starts_in_s"))
                return stub.json_reply(200, {"events": copy.deepcopy(held)})
            known = bool(token) and token in state.store.get("page", {}).get("users", {})
        if not known:
            return stub.json_reply(401, {"detail": "Not authenticated"})
        return stub.json_reply(404, {"detail": "No calendar connected"})
