"""Who a page test's request comes from, for the page routes modules: the
accounts of page_routes.py's state ("users": bearer token -> user)."""

from __future__ import annotations

import copy


def page_user(stub, request, state) -> dict | None:
    """The bearer's user, or None for a request without a known bearer."""
    token = stub._bearer(request)
    with state.store_lock:
        users = state.store.get("page", {}).get("users", {})
        return copy.deepcopy(users.get(token)) if token else None


def administrators_only(stub, handler, refusal=lambda state: {"detail": "Forbidden"}):
    """A route for administrators: 401 without a known bearer, 403 with
    refusal(state) for a user whose "is_admin" is not true; otherwise
    handler(request, state) answers."""
    def route(request, state):
        user = page_user(stub, request, state)
        if user is None:
            return stub.json_reply(401, {"detail": "Not authenticated"})
        if user.get("is_admin") is not True:
            with state.store_lock:
                body = copy.deepcopy(refusal(state))
            return stub.json_reply(403, body)
        return handler(request, state)
    return route


def admin_route(stub, held_of):
    """A decorator for a module's administrator-only routes, put ahead of
    page_routes.py's catch-all for "/admin/*": the handler answers
    handler(request, state, held_of(state)) under the store's lock."""
    def route(method, path):
        def register_route(handler):
            def locked(request, state):
                with state.store_lock:
                    return handler(request, state, held_of(state))
            stub.DEFAULT_ROUTES.insert(0, stub.Route(method, path, administrators_only(stub, locked)))
            return handler
        return register_route
    return route
