"""The backend routes of the back office's page tests, for backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes.py \
                        --routes tests/support/page_routes_admin.py

The users themselves (bearer tokens, "is_admin") are page_routes.py's. Every
route here answers 401 {"detail": "Not authenticated"} for an unknown bearer
and 403 with the state's "refusal" body (else {"detail": "Forbidden"}) for a
user whose "is_admin" is not true, before anything else; the other "/admin/*" calls fall through to
page_routes.py, which refuses the same way.

State (JSON, replaced whole by POST /__admin/state):
    {"users": <n>,                      the accounts: n made-up users, ids
                                        1..n, e-mails "user<id>@example.com",
                                        except those of "named"
     "named": [{"id": .., "email": .., "full_name": ..}, ...],
                                        accounts laid over the made-up ones
     "recordings": [{...}, ...],        the live recordings
     "refusal": {...}}                  the body of a 403

Routes:
    POST   /__admin/state                    -> 200; the state above
    GET    /admin/users?page&limit&search    -> {"users": that page, "pagination":
                                                {"page", "limit", "pages", "total"}};
                                                search: a substring of the e-mail
                                                or the full name, any case
    GET    /admin/stats                      -> the users' figures
    POST   /admin/users                      -> {"user": the new account (id n+1, ...)},
                                                added to the list
    POST   /admin/users/<id>/profile-picture -> {"profile_picture_url": "/media/admin-<id>.png"}
    GET    /admin/recordings/active          -> {"active_recordings": the live recordings}
    DELETE /admin/recordings/<id>/force-stop -> 200 {"ok": true}, the user's
                                                recordings leave the list
"""

from __future__ import annotations

import copy
import urllib.parse


def register(stub) -> None:
    def admin_of(state) -> dict:
        return state.store.setdefault("admin", {"users": 0, "named": [], "recordings": [], "created": []})

    def page_user(request, state):
        token = stub._bearer(request)
        with state.store_lock:
            users = state.store.get("page", {}).get("users", {})
            return users.get(token) if token else None

    def administrators_only(handler):
        def route(request, state):
            user = page_user(request, state)
            if user is None:
                return stub.json_reply(401, {"detail": "Not authenticated"})
            if user.get("is_admin") is not True:
                with state.store_lock:
                    refusal = admin_of(state).get("refusal", {"detail": "Forbidden"})
                return stub.json_reply(403, copy.deepcopy(refusal))
            with state.store_lock:
                return handler(request, state, admin_of(state))
        return route

    def route(method, path):
        # Ahead of page_routes.py's catch-all for "/admin/*".
        def register_route(handler):
            stub.DEFAULT_ROUTES.insert(0, stub.Route(method, path, administrators_only(handler)))
            return handler
        return register_route

    def made_up(number: int) -> dict:
        return {"id": number, "email": f"user{number}@example.com", "full_name": f"Utilisateur {number}",
                "is_active": True, "is_online": False, "created_at": "2026-01-05T09:00:00", "meeting_count": 0}

    def all_users(admin) -> list[dict]:
        named = {user["id"]: user for user in admin["named"]}
        users = [{**made_up(number), **named.pop(number, {})} for number in range(1, admin["users"] + 1)]
        return users + list(named.values()) + admin["created"]

    def query_of(request) -> dict:
        return dict(urllib.parse.parse_qsl(request.query))

    @stub.default_route("POST", "/__admin/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["admin"] = {"users": int(value.get("users", 0)), "named": copy.deepcopy(value.get("named", [])),
                                    "recordings": copy.deepcopy(value.get("recordings", [])), "created": [],
                                    "refusal": copy.deepcopy(value.get("refusal", {"detail": "Forbidden"}))}
        return stub.json_reply(200, {"ok": True})

    @route("GET", "/admin/users")
    def users_page(request, state, admin):
        query = query_of(request)
        page = max(1, int(query.get("page", "1")))
        limit = max(1, int(query.get("limit", "50")))
        wanted = query.get("search", "").lower()
        users = [user for user in all_users(admin)
                 if wanted in user.get("email", "").lower() or wanted in (user.get("full_name") or "").lower()]
        pages = max(1, -(-len(users) // limit))
        return stub.json_reply(200, {"users": users[(page - 1) * limit:page * limit],
                                     "pagination": {"page": page, "limit": limit, "pages": pages, "total": len(users)}})

    @route("GET", "/admin/stats")
    def stats(request, state, admin):
        users = all_users(admin)
        return stub.json_reply(200, {"users": {"total": len(users), "online": 0, "active": len(users)},
                                     "meetings": {"total": 0, "total_duration": 0}})

    @route("POST", "/admin/users")
    def create(request, state, admin):
        body = request.body_json if isinstance(request.body_json, dict) else {}
        number = admin["users"] + len(admin["named"]) + len(admin["created"]) + 1
        user = {**made_up(number), "email": body.get("email", ""), "full_name": body.get("full_name")}
        admin["created"].append(user)
        return stub.json_reply(200, {"user": user})

    @route("POST", "/admin/users/*/profile-picture")
    def picture(request, state, admin):
        number = request.path.split("/")[3]
        return stub.json_reply(200, {"profile_picture_url": f"/media/admin-{number}.png"})

    @route("GET", "/admin/recordings/active")
    def active(request, state, admin):
        return stub.json_reply(200, {"active_recordings": admin["recordings"]})

    @route("DELETE", "/admin/recordings/*/force-stop")
    def force_stop(request, state, admin):
        user_id = urllib.parse.unquote(request.path.split("/")[3])
        admin["recordings"] = [entry for entry in admin["recordings"] if str(entry.get("user_id")) != user_id]
        return stub.json_reply(200, {"ok": True})
