"""The organisation journal's route for the web page's tests, for
backend_stub.py (with page_routes.py, whose users they share, and
page_routes_org_admin.py, whose scope rule it follows):

A request needs a known bearer (401 {"detail": "Not authenticated"}), and
its user's "admin_scope" must cover the organisation: a
super-administrator's covers every one, another's the ids of its "org_ids"
(403 {"detail": "Forbidden"} otherwise).

State (kept in the stub's store, replaced whole):
    POST /__org_journal/state
        {"events": {ORG: [event, ...]}}   the journal of each organisation,
                                          newest first, as the backend sends it
        -> 200

Route:
    GET /api/org/ORG/audit-log?limit=L&offset=O&action=PREFIX
        -> {"events": the events whose action starts with PREFIX (all
            without one), from O (0 by default), at most L (50 by default),
            "has_more": whether events follow them}
An organisation without a journal has none ({"events": [], "has_more": false}).
"""

from __future__ import annotations

import copy
import urllib.parse

from page_routes_org_admin import org_of, scope_refusal


def register(stub) -> None:
    def whole(query: dict, name: str, default: int) -> int:
        try:
            return max(0, int(query.get(name, default)))
        except ValueError:
            return default

    @stub.default_route("POST", "/__org_journal/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        events = value.get("events") if isinstance(value.get("events"), dict) else {}
        with state.store_lock:
            state.store["org_journal"] = {"events": copy.deepcopy(events)}
        return stub.json_reply(200, {"ok": True})

    def audit_log(request, state):
        refused = scope_refusal(stub, request, state)
        if refused is not None:
            return refused
        org_id = org_of(request)
        query = dict(urllib.parse.parse_qsl(request.query))
        limit = whole(query, "limit", 50) or 50
        offset = whole(query, "offset", 0)
        prefix = query.get("action", "")
        with state.store_lock:
            held = state.store.get("org_journal", {}).get("events", {}).get(org_id, [])
            wanted = [event for event in held if str(event.get("action", "")).startswith(prefix)]
            page = copy.deepcopy(wanted[offset:offset + limit])
        return stub.json_reply(200, {"events": page, "has_more": offset + limit < len(wanted)})

    stub.DEFAULT_ROUTES.insert(0, stub.Route("GET", "/api/org/*/audit-log", audit_log))
