"""The backend routes of the back office's templates tab beyond the
templates themselves, for backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes.py \
                        --routes tests/support/page_routes_library.py \
                        --routes tests/support/page_routes_templates.py

The templates' list, creation, change, deletion and logo upload are
page_routes_library.py's (every signed-in user reads the templates there);
these routes are for administrators only (401 without a known bearer, 403
otherwise, as page_routes_admin.py does).

State (JSON, replaced whole by POST /__templates/state; gone on /__stub/reset):
    {"widgets": [{"id", "name", "description", "widgets": [...], "created_at"}, ...],
     "assignments": {"<template id>": [{"user_id", "email", "first_name",
                                         "last_name", "is_active", "has_template"}, ...]}}

Routes:
    POST   /__templates/state                         -> 200; the state above
    GET    /api/widget-templates/                     -> {"templates": the widgets}
    GET    /api/templates/<id>/assignments            -> {"user_assignments"}
    POST   /api/templates/<id>/assign/<user id>       -> 200; that user has it
    DELETE /api/templates/<id>/unassign/<user id>     -> 204; that user has it no more
"""

from __future__ import annotations

import copy
import urllib.parse

from page_accounts import administrators_only


def register(stub) -> None:
    def state_of(state) -> dict:
        return state.store.setdefault("templates_admin", {"widgets": [], "assignments": {}})

    def route(method, path):
        def register_route(handler):
            def locked(request, state):
                with state.store_lock:
                    return handler(request, state, state_of(state))
            # Ahead of page_routes_library.py's "/api/templates/*" routes.
            stub.DEFAULT_ROUTES.insert(0, stub.Route(method, path, administrators_only(stub, locked)))
            return handler
        return register_route

    def parts(request) -> list[str]:
        return [urllib.parse.unquote(part) for part in request.path.split("/")]

    def set_assignment(held, template_id: str, user_id: str, value: bool) -> bool:
        for user in held["assignments"].get(template_id, []):
            if str(user.get("user_id")) == user_id:
                user["has_template"] = value
                return True
        return False

    @stub.default_route("POST", "/__templates/state")
    def set_state(request, state):
        body = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["templates_admin"] = {"widgets": copy.deepcopy(body.get("widgets", [])),
                                              "assignments": copy.deepcopy(body.get("assignments", {}))}
        return stub.json_reply(200, {"ok": True})

    @route("GET", "/api/widget-templates/")
    def widgets(request, state, held):
        return stub.json_reply(200, {"templates": copy.deepcopy(held["widgets"])})

    @route("GET", "/api/templates/*/assignments")
    def assignments(request, state, held):
        return stub.json_reply(200, {"user_assignments": copy.deepcopy(held["assignments"].get(parts(request)[3], []))})

    @route("POST", "/api/templates/*/assign/*")
    def assign(request, state, held):
        path = parts(request)
        if not set_assignment(held, path[3], path[5], True):
            return stub.json_reply(404, {"detail": "User not found"})
        return stub.json_reply(200, {"ok": True})

    @route("DELETE", "/api/templates/*/unassign/*")
    def unassign(request, state, held):
        path = parts(request)
        if not set_assignment(held, path[3], path[5], False):
            return stub.json_reply(404, {"detail": "User not found"})
        return stub.Reply(status=204)
