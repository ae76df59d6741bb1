"""The connection service's routes for the page's tests, for backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes.py \\
                        --routes tests/support/page_routes_connections.py

The page tests map the service's host to the same stand-in as the backend,
so these routes answer on its paths. Every route but the control ones wants
the bearer of a signed-in user (page_routes.py's users, or an account of
page_routes_profile.py), and a client_id, where the call names one, that is
that user's own id: 401 {"error": "..."} otherwise.

State (JSON, replaced whole by POST /__connect/state):
    {"apps": [{"id", "name", "enabled", "image_url", "endpoints"}, ...],
     "connections": {"<client id>": [{"app_id", "connected", "expired"}, ...]},
     "odoo_key": "<the API key the Odoo form accepts>",
     "whatsapp": [{"connected": false, "qr_base64": "..."}, ...],
     "pending": {"<client id>": {"id", "app_id", "picker_data"} or null}}

Routes:
    POST   /__connect/state            -> 200; the state above
    POST   /__connect/connect-after    -> {"client_id", "app_id", "reads": N}: the
                                          Nth read of the connections from now on
                                          (and every later one) shows the app connected
    GET    /__connect/forms            -> {"forms": [[method, path, fields], ...]}:
                                          the form bodies the routes below received
    GET    /api/supported-apps         -> the apps
    GET    /api/connections?client_id= -> the client's connections
    GET    /add?type=&client_id=       -> 200 {"ok": true} (the browser's connect page)
    POST   /remove                     -> form type, client_id: the connection removed;
                                          405 for any other method
    POST   /api/auth/odoo/submit       -> form: 200 text/html, with an element of class
                                          "error-banner" unless api_key is the state's
                                          odoo_key (then "odoo" is connected)
    GET    /api/auth/whatsapp/status   -> the state's whatsapp replies one by one, the
                                          last one repeated; a reply with connected
                                          true connects "whatsapp"
    GET    /api/auth/pending/latest    -> {"pending": the client's pending connection}
    DELETE /api/auth/<app>/pending/<id>-> the pending connection dropped
    POST   /api/auth/<app>/select-*    -> form: the pending connection dropped, its app
                                          connected

And the backend's suggestion settings, by bearer (401 without a known one):
    GET    /api/user/suggestion-preferences -> what was last put, else
                                               {"max_per_app": 3, "max_apps": null}
    PUT    /api/user/suggestion-preferences -> the JSON body kept
    GET    /api/user/suggestions/history?status=..&limit=&before=
                                            -> {"items", "next_before"}: the state's
                                               "history" items of those statuses, in
                                               order, after the item whose id is
                                               `before`; next_before is the last id
                                               given while more remain
"""

from __future__ import annotations

import copy
import urllib.parse

OK_PAGE = "<html><body><p>Odoo est relié.</p></body></html>"
REFUSED_PAGE = ('<html><body><div class="card"><div class="error-banner"><strong>Échec :</strong> '
                'identifiants refusés</div></div><script>window.leaked = true</script></body></html>')


def register(stub) -> None:
    def service(state) -> dict:
        return state.store.setdefault("connect", {"apps": [], "connections": {}, "forms": [], "after": [],
                                                  "whatsapp": [], "pending": {}, "odoo_key": None})

    def refused(text: str = "not authenticated"):
        return stub.json_reply(401, {"error": text})

    def user_id(request, state) -> str | None:
        token = stub._bearer(request)
        if not token:
            return None
        with state.store_lock:
            account = state.store.get("profile", {}).get("accounts", {}).get(token)
            if account is not None:
                return str(account.get("profile", {}).get("id"))
            user = state.store.get("page", {}).get("users", {}).get(token)
        return None if user is None else str(user.get("id"))

    def fields_of(request) -> dict:
        if request.form is not None:
            return dict(request.form)
        return dict(urllib.parse.parse_qsl(request.query))

    def authorised(handler, needs_client: bool = True):
        """Runs handler(request, state, client) for a bearer whose user is the client."""
        def route(request, state):
            owner = user_id(request, state)
            if owner is None:
                return refused()
            client = fields_of(request).get("client_id") or dict(urllib.parse.parse_qsl(request.query)).get("client_id")
            if needs_client and client != owner:
                return refused("client_id is not the bearer's user")
            with state.store_lock:
                held = service(state)
                if request.form is not None:
                    held["forms"].append([request.method, request.path, [list(pair) for pair in request.form]])
                return handler(request, held, owner)
        return route

    def route(method, path, needs_client=True):
        def register_route(handler):
            stub.default_route(method, path)(authorised(handler, needs_client))
            return handler
        return register_route

    def connect(held, client: str, app_id: str) -> None:
        connections = held["connections"].setdefault(client, [])
        connections[:] = [c for c in connections if c.get("app_id") != app_id]
        connections.append({"app_id": app_id, "connected": True})

    @stub.default_route("POST", "/__connect/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["connect"] = {"apps": copy.deepcopy(value.get("apps", [])),
                                      "connections": copy.deepcopy(value.get("connections", {})),
                                      "whatsapp": copy.deepcopy(value.get("whatsapp", [])),
                                      "pending": copy.deepcopy(value.get("pending", {})),
                                      "odoo_key": value.get("odoo_key"), "forms": [], "after": [],
                                      "history": copy.deepcopy(value.get("history", []))}
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("POST", "/__connect/connect-after")
    def connect_after(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            service(state)["after"].append({"client_id": str(value.get("client_id")), "app_id": value.get("app_id"),
                                            "reads": int(value.get("reads", 1))})
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("GET", "/__connect/forms")
    def forms(request, state):
        with state.store_lock:
            return stub.json_reply(200, {"forms": copy.deepcopy(service(state)["forms"])})

    @route("GET", "/api/supported-apps", needs_client=False)
    def supported_apps(request, held, client):
        return stub.json_reply(200, held["apps"])

    @route("GET", "/api/connections")
    def connections(request, held, client):
        for waiting in [w for w in held["after"] if w["client_id"] == client]:
            waiting["reads"] -= 1
            if waiting["reads"] <= 0:
                held["after"].remove(waiting)
                connect(held, client, waiting["app_id"])
        return stub.json_reply(200, held["connections"].get(client, []))

    @route("GET", "/add")
    def add(request, held, client):
        return stub.json_reply(200, {"ok": True})

    @route("POST", "/remove")
    def remove(request, held, client):
        app_id = fields_of(request).get("type")
        connections = held["connections"].setdefault(client, [])
        connections[:] = [c for c in connections if c.get("app_id") != app_id]
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("GET", "/remove")
    def remove_by_get(request, state):
        return stub.json_reply(405, {"error": "a disconnect is a POST"})

    @route("POST", "/api/auth/odoo/submit")
    def odoo_submit(request, held, client):
        fields = fields_of(request)
        accepted = held["odoo_key"] is not None and fields.get("api_key") == held["odoo_key"]
        if accepted:
            connect(held, client, "odoo")
        return stub.Reply(status=200, body=(OK_PAGE if accepted else REFUSED_PAGE).encode(),
                          headers={"Content-Type": "text/html; charset=utf-8"})

    @route("GET", "/api/auth/whatsapp/status")
    def whatsapp_status(request, held, client):
        replies = held["whatsapp"]
        reply = replies.pop(0) if len(replies) > 1 else (replies[0] if replies else {"connected": False})
        if reply.get("connected"):
            connect(held, client, "whatsapp")
        return stub.json_reply(200, reply)

    @route("GET", "/api/auth/pending/latest")
    def pending_latest(request, held, client):
        return stub.json_reply(200, {"pending": held["pending"].get(client)})

    @route("DELETE", "/api/auth/*/pending/*")
    def pending_delete(request, held, client):
        held["pending"][client] = None
        return stub.json_reply(200, {"ok": True})

    @route("POST", "/api/auth/*/select-*")
    def pending_choice(request, held, client):
        pending = held["pending"].get(client)
        if pending is None or fields_of(request).get("pending_id") != pending.get("id"):
            return stub.json_reply(404, {"error": "no such pending connection"})
        held["pending"][client] = None
        connect(held, client, pending.get("app_id"))
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("GET", "/api/user/suggestion-preferences")
    def preferences(request, state):
        if user_id(request, state) is None:
            return stub.json_reply(401, {"detail": "Not authenticated"})
        with state.store_lock:
            kept = state.store.get("suggestion_preferences", {}).get(stub._bearer(request))
        return stub.json_reply(200, kept or {"max_per_app": 3, "max_apps": None})

    @stub.default_route("PUT", "/api/user/suggestion-preferences")
    def put_preferences(request, state):
        if user_id(request, state) is None:
            return stub.json_reply(401, {"detail": "Not authenticated"})
        with state.store_lock:
            state.store.setdefault("suggestion_preferences", {})[stub._bearer(request)] = request.body_json
        return stub.json_reply(200, request.body_json)

    @stub.default_route("GET", "/api/user/suggestions/history")
    def history(request, state):
        if user_id(request, state) is None:
            return stub.json_reply(401, {"detail": "Not authenticated"})
        params = urllib.parse.parse_qs(request.query)
        statuses = set(params.get("status", []))
        limit = int(params.get("limit", ["30"])[0])
        before = params.get("before", [None])[0]
        with state.store_lock:
            items = [i for i in service(state).get("history", []) if not statuses or i.get("status") in statuses]
        if before is not None:
            ids = [i.get("id") for i in items]
            items = items[ids.index(before) + 1:] if before in ids else []
        page = items[:limit]
        more = len(items) > limit
        return stub.json_reply(200, {"items": page, "next_before": page[-1]["id"] if more and page else None})
