"""The backend routes of the meetings list's page tests, for backend_stub.py
(beside page_routes.py's users and page_routes_meetings.py's own meetings):

State (kept in the stub's store):
    POST /__exchanges/state {"shared": [{...}, ...]} -> 200; the meetings
                                      shared with every signed-in user,
                                      replaced whole

Routes (401 {"detail": "Not authenticated"} without a known bearer):
    GET    /api/meetings/shared-with-me -> the shared meetings
    DELETE /simple/meetings/ID     -> 200 {"ok": true}; the meeting leaves the
                                      own list (404 when it is not there)
    PUT    /meetings/ID {fields}   -> 200 the own meeting with the fields merged;
                                      for a shared one, 200 merged into it when
                                      its role is "editor" (or can_edit), else
                                      403 {"detail": "..."}; 404 when neither
                                      list holds it
"""

from __future__ import annotations

import json


def register(stub) -> None:
    def known_user(request, state) -> bool:
        token = stub._bearer(request)
        with state.store_lock:
            users = state.store.get("page", {}).get("users", {})
            return token is not None and token in users

    def refused():
        return stub.json_reply(401, {"detail": "Not authenticated"})

    @stub.default_route("POST", "/__exchanges/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        shared = value.get("shared", [])
        with state.store_lock:
            state.store["exchanges_shared"] = [m for m in shared if isinstance(m, dict)] if isinstance(shared, list) else []
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("GET", "/api/meetings/shared-with-me")
    def shared_with_me(request, state):
        if not known_user(request, state):
            return refused()
        with state.store_lock:
            return stub.json_reply(200, list(state.store.get("exchanges_shared", [])))

    @stub.default_route("DELETE", "/simple/meetings/*")
    def delete_meeting(request, state):
        if not known_user(request, state):
            return refused()
        wanted = request.path.rsplit("/", 1)[-1]
        with state.store_lock:
            listed = state.store.setdefault("page_meetings", [])
            kept = [m for m in listed if str(m.get("id")) != wanted]
            if len(kept) == len(listed):
                return stub.json_reply(404, {"detail": "Not Found"})
            state.store["page_meetings"] = kept
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("PUT", "/meetings/*")
    def change_meeting(request, state):
        if not known_user(request, state):
            return refused()
        wanted = request.path.rsplit("/", 1)[-1]
        fields = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            found = next((m for m in state.store.setdefault("page_meetings", []) if str(m.get("id")) == wanted), None)
            if found is None:
                shared = next((m for m in state.store.get("exchanges_shared", []) if str(m.get("id")) == wanted), None)
                if shared is None:
                    return stub.json_reply(404, {"detail": "Not Found"})
                if not may_edit(shared):
                    return stub.json_reply(403, {"detail": "Vous n'avez pas les droits d'édition sur cette réunion"})
                found = shared
            found.update(fields)
            return stub.json_reply(200, dict(found))

    def may_edit(meeting) -> bool:
        permissions = meeting.get("permissions")
        if isinstance(permissions, str):
            try:
                permissions = json.loads(permissions)
            except ValueError:
                permissions = None
        if not isinstance(permissions, dict):
            permissions = {}
        return permissions.get("role", meeting.get("role")) == "editor" or permissions.get("can_edit") is True
