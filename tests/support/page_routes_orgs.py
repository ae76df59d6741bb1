"""The backend's organisation routes for the web page's tests (the user's
organisations, their members, the meetings shared with them and their group
conversation), for backend_stub.py (with page_routes.py, whose users they share):

State (kept in the stub's store):
    POST /__orgs/state {"organizations": [{"id", "name", "logo_url"}, ...],
                        "members": {ORG: [...]}, "meetings": {ORG: [...]},
                        "messages": {ORG: [...]}} -> 200; replaced whole

Routes (401 {"detail": "Not authenticated"} without a known bearer; 404
{"detail": "Not Found"} for an organisation the state does not hold):
    GET    /api/me/organizations                    -> the organisations
    GET    /api/organizations/ORG/members           -> its members
    GET    /api/organizations/ORG/meetings          -> its shared meetings
    GET    /api/organizations/ORG/conversation/messages?limit=N
                                                    -> {"messages": the last N (default all),
                                                        "conversation_id": "conv-ORG"}
    POST   /api/organizations/ORG/conversation/messages {"body"}
                                                    -> {"message": {"id": a UUID,
                                                        "sender_user_id": the bearer's user id,
                                                        "sender_name", "body", "created_at"}}
    POST   /api/organizations/ORG/conversation/read -> 200
    DELETE /api/organizations/ORG/conversation/messages/ID
                                                    -> 200 (404 for an unknown message)
    POST   /api/meetings/MID/share-organization {"organization_id", "permissions"}
                                                    -> 200; the meeting joins that
                                                       organisation's meetings, shared
                                                       by the bearer's user
Failures (e.g. a refused deletion) are scripted with /__stub/script as usual.
"""

from __future__ import annotations

import datetime
import urllib.parse
import uuid


def register(stub) -> None:
    def user_of(request, state):
        token = stub._bearer(request)
        with state.store_lock:
            users = state.store.get("page", {}).get("users", {})
            return users.get(token) if token is not None else None

    def held(state) -> dict:
        return state.store.setdefault("orgs", {"organizations": [], "members": {}, "meetings": {}, "messages": {}})

    def reply(status, body):
        return stub.json_reply(status, body)

    def now() -> str:
        return datetime.datetime.now(datetime.timezone.utc).isoformat()

    @stub.default_route("POST", "/__orgs/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["orgs"] = {
                "organizations": [o for o in value.get("organizations", []) if isinstance(o, dict)],
                "members": dict(value.get("members", {})),
                "meetings": dict(value.get("meetings", {})),
                "messages": dict(value.get("messages", {})),
            }
        return reply(200, {"ok": True})

    @stub.default_route("GET", "/api/me/organizations")
    def mine(request, state):
        if user_of(request, state) is None:
            return reply(401, {"detail": "Not authenticated"})
        with state.store_lock:
            return reply(200, list(held(state)["organizations"]))

    @stub.default_route("*", "/api/organizations/*")
    def organization(request, state):
        user = user_of(request, state)
        if user is None:
            return reply(401, {"detail": "Not authenticated"})
        # /api/organizations/ORG/<rest...>
        parts = [urllib.parse.unquote(p) for p in request.path.split("/")[3:]]
        org, rest = parts[0], parts[1:]
        method = request.method
        with state.store_lock:
            world = held(state)
            if not any(str(o.get("id")) == org for o in world["organizations"]):
                return reply(404, {"detail": "Not Found"})
            messages = world["messages"].setdefault(org, [])
            if rest == ["members"] and method == "GET":
                return reply(200, list(world["members"].get(org, [])))
            if rest == ["meetings"] and method == "GET":
                return reply(200, list(world["meetings"].get(org, [])))
            if rest == ["conversation", "messages"] and method == "GET":
                limit = dict(request.query_params).get("limit")
                shown = messages[-int(limit):] if limit else messages
                return reply(200, {"messages": list(shown), "conversation_id": f"conv-{org}"})
            if rest == ["conversation", "messages"] and method == "POST":
                body = request.body_json if isinstance(request.body_json, dict) else {}
                message = {"id": str(uuid.uuid4()), "sender_user_id": str(user.get("id")),
                           "sender_name": user.get("email"), "body": body.get("body"), "created_at": now()}
                messages.append(message)
                return reply(200, {"message": message})
            if rest == ["conversation", "read"] and method == "POST":
                return reply(200, {"ok": True})
            if len(rest) == 3 and rest[:2] == ["conversation", "messages"] and method == "DELETE":
                kept = [m for m in messages if str(m.get("id")) != rest[2]]
                if len(kept) == len(messages):
                    return reply(404, {"detail": "Not Found"})
                world["messages"][org] = kept
                return reply(200, {"ok": True})
        return reply(404, {"detail": "Not Found"})

    @stub.default_route("POST", "/api/meetings/*/share-organization")
    def share_with_organization(request, state):
        user = user_of(request, state)
        if user is None:
            return reply(401, {"detail": "Not authenticated"})
        meeting_id = urllib.parse.unquote(request.path.split("/")[3])
        body = request.body_json if isinstance(request.body_json, dict) else {}
        org = str(body.get("organization_id"))
        with state.store_lock:
            world = held(state)
            if not any(str(o.get("id")) == org for o in world["organizations"]):
                return reply(404, {"detail": "Not Found"})
            title = next((m.get("title") for m in state.store.get("page_meetings", []) if str(m.get("id")) == meeting_id), None)
            listed = world["meetings"].setdefault(org, [])
            listed.append({"id": f"om-{len(listed) + 1}", "meeting_id": meeting_id, "meeting_title": title,
                           "shared_at": now(), "shared_by": str(user.get("id")), "shared_by_name": user.get("email"),
                           "permissions": body.get("permissions")})
        return reply(200, {"ok": True})
