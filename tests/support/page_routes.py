"""The backend routes the web page's tests need, for backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes.py

State (JSON, kept in the stub's store, replaced whole by POST /__page/state):
    {"users": {"<bearer token>": {"id": 1, "email": "...", "is_admin": false,
                                  "admin_scope": {...}}, ...},
     "sse_tokens": ["<stream token>", ...],
     "provider_token": "<bearer token>",
     "accounts": {"<e-mail>": {"password": "...", "token": "<bearer token>",
                               "expires_in": 3600}, ...}}

Routes:
    OPTIONS *                      -> 204, the CORS preflight
    POST /__page/state             -> 200; the state above
    POST /__page/events            -> 200; {"event": {...}} sent to every open stream
    GET  /api/health               -> 200 {"status": "ok"}
    POST /auth/login/json          -> {"access_token", "token_type", "expires_in"}
                                      for an account's e-mail and password,
                                      else 401 {"detail": "Identifiants invalides"}
    GET  /auth/google, /auth/proconnect?desktop_port=P
                                   -> 302 to http://127.0.0.1:P/callback?token=
                                      the provider token (the browser's way back
                                      to the program's listener)
    GET  /auth/me                  -> the bearer's user, 401 without a known one
    POST /api/events/stream-token  -> {"sse_token": the first stream token,
                                      "expires_in": 300} for a known bearer
    GET  /api/org/admin-scope      -> the bearer's admin_scope (or the empty scope)
    *    /admin/*                  -> 401 without a known bearer, 403 for a
                                      non-administrator, else 200 {"ok": true}
    GET  /api/events/stream?sse_token=T
                                   -> an event stream (text/event-stream):
                                      one "data:" line per event posted
                                      after it opened; 401 for an unknown T

Every answer to a request from the page's origins (vantrel-app://localhost,
or http://127.0.0.1:<port> where the page tests serve it) carries the CORS
headers for that origin.
"""

from __future__ import annotations

import json
import threading
import urllib.parse

EMPTY_SCOPE = {"is_super_admin": False, "org_ids": [], "entry_org_id": None}
PAGE_ORIGINS = ("vantrel-app://localhost",)

_events = threading.Condition()
_posted: list[dict] = []


def _page_origin(origin: str | None) -> bool:
    return origin is not None and (origin in PAGE_ORIGINS or origin.startswith("http://127.0.0.1:"))


def register(stub) -> None:
    def state_of(state) -> dict:
        with state.store_lock:
            return state.store.setdefault("page", {"users": {}, "sse_tokens": [], "accounts": {}})

    def user_of(request, state):
        token = stub._bearer(request)
        return state_of(state)["users"].get(token) if token else None

    def cors(request, reply) -> None:
        origin = request.header("Origin")
        if _page_origin(origin):
            reply.headers.setdefault("Access-Control-Allow-Origin", origin)
            reply.headers.setdefault("Vary", "Origin")

    stub.REPLY_HOOKS.append(cors)

    @stub.default_route("OPTIONS", "*")
    def preflight(request, state):
        return stub.Reply(status=204, headers={
            "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
            "Access-Control-Allow-Headers": request.header("Access-Control-Request-Headers") or "Authorization, Content-Type",
            "Access-Control-Max-Age": "600",
        })

    @stub.default_route("POST", "/__page/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["page"] = {"users": value.get("users", {}), "sse_tokens": value.get("sse_tokens", []),
                                   "accounts": value.get("accounts", {}),
                                   "provider_token": value.get("provider_token")}
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("POST", "/__page/events")
    def post_event(request, state):
        event = request.body_json.get("event") if isinstance(request.body_json, dict) else None
        with _events:
            _posted.append(event)
            _events.notify_all()
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("GET", "/api/health")
    def health(request, state):
        return stub.json_reply(200, {"status": "ok"})

    @stub.default_route("POST", "/auth/login/json")
    def login(request, state):
        body = request.body_json if isinstance(request.body_json, dict) else {}
        account = state_of(state)["accounts"].get(body.get("email"))
        if account is None or account.get("password") != body.get("password"):
            return stub.json_reply(401, {"detail": "Identifiants invalides"})
        return stub.json_reply(200, {"access_token": account["token"], "token_type": "bearer",
                                     "expires_in": account.get("expires_in", 3600)})

    @stub.default_route("POST", "/api/events/stream-token")
    def stream_token(request, state):
        if user_of(request, state) is None:
            return stub.json_reply(401, {"detail": "Not authenticated"})
        tokens = state_of(state)["sse_tokens"]
        if not tokens:
            return stub.json_reply(503, {"detail": "no stream token"})
        return stub.json_reply(200, {"sse_token": tokens[0], "expires_in": 300})

    def provider(request, state):
        port = dict(urllib.parse.parse_qsl(request.query)).get("desktop_port", "")
        token = state_of(state).get("provider_token")
        if not port.isdigit() or not token:
            return stub.json_reply(400, {"detail": "no desktop port or provider token"})
        target = f"http://127.0.0.1:{port}/callback?token={urllib.parse.quote(token)}"
        return stub.Reply(status=302, headers={"Location": target})

    stub.default_route("GET", "/auth/google")(provider)
    stub.default_route("GET", "/auth/proconnect")(provider)

    @stub.default_route("GET", "/auth/me")
    def me(request, state):
        user = user_of(request, state)
        if user is None:
            return stub.json_reply(401, {"detail": "Not authenticated"})
        return stub.json_reply(200, {k: v for k, v in user.items() if k != "admin_scope"})

    @stub.default_route("GET", "/api/org/admin-scope")
    def admin_scope(request, state):
        user = user_of(request, state)
        if user is None:
            return stub.json_reply(401, {"detail": "Not authenticated"})
        return stub.json_reply(200, user.get("admin_scope", EMPTY_SCOPE))

    @stub.default_route("*", "/admin/*")
    def admin(request, state):
        user = user_of(request, state)
        if user is None:
            return stub.json_reply(401, {"detail": "Not authenticated"})
        if not user.get("is_admin"):
            return stub.json_reply(403, {"detail": "Forbidden"})
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("GET", "/api/events/stream")
    def event_stream(request, state):
        token = dict(urllib.parse.parse_qsl(request.query)).get("sse_token")
        if token not in state_of(state)["sse_tokens"]:
            return stub.json_reply(401, {"detail": "Not authenticated"})
        with _events:
            seen = len(_posted)

        def stream(write, stopping) -> None:
            nonlocal seen
            if not write(b": ouvert\n\n"):
                return
            while not stopping.is_set():
                with _events:
                    _events.wait_for(lambda: len(_posted) > seen or stopping.is_set(), timeout=0.5)
                    fresh = _posted[seen:]
                    seen = len(_posted)
                for event in fresh:
                    if not write(b"data: " + json.dumps(event).encode() + b"\n\n"):
                        return
                if not fresh and not write(b": ping\n\n"):
                    return

        return stub.Reply(status=200, headers={"Content-Type": "text/event-stream", "Cache-Control": "no-cache"},
                          stream=stream)
