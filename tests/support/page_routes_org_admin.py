"""The organisation administration's routes for the web page's tests, for
backend_stub.py (with page_routes.py, whose users they share):

A request needs a known bearer (401 {"detail": "Not authenticated"}), and
its user's "admin_scope" in page_routes.py's state must cover the
organisation: a super-administrator's covers every one, another's the ids
of its "org_ids" (403 {"detail": "Forbidden"} otherwise). An organisation
the state does not hold is 404 {"detail": "Not Found"}.

State (kept in the stub's store, replaced whole):
    POST /__org_admin/state
        {"organizations": [{"id", "name", "parent_organization_id",
                            "logo_url", "brand_color",
                            "metrics": {...}, "quota": {...},
                            "alerts_unread": N, "support_unread": N,
                            "members": [{"user_id", "email", "full_name",
                                         "role"}, ...]}, ...]}
        -> 200

Routes (ORG an organisation's id):
    GET /api/org/ORG/dashboard?days=N   -> {"org": {"id", "name", "logo_url",
                                           "brand_color"}, "metrics": its metrics}
    GET /api/org/ORG/breadcrumb         -> {"path": [{"id", "name"}, ...] from
                                           its root down to it, "root_org_id"}
    GET /api/org/ORG/tree               -> {"nodes": it (depth 0, with its parent)
                                           and its descendants, each with its depth}
    GET /api/org/ORG/quota              -> its quota ({"has_quota": false} without one)
    GET /api/org/ORG/alerts/unread-count
                                        -> {"unread_count": its alerts_unread}
    GET /api/org/ORG/support-tickets/unread-count
                                        -> {"unread_count": its support_unread}
    GET /api/org/ORG/members?include_descendants=true
                                        -> {"members": its "members" (and its
                                           descendants'), each with its organisation}
    PATCH /api/org/ORG                  -> {"ok": true}; name, brand_color,
                                           parent_organization_id set
    PATCH /api/org/ORG/members/USER     -> {"ok": true}; that member's role set
A walk up the parents stops at an organisation met before.
"""

from __future__ import annotations

import copy
import urllib.parse

from page_accounts import page_user

LOOK = ("id", "name", "parent_organization_id", "logo_url", "brand_color")


def held(state) -> dict:
    return state.store.setdefault("org_admin", {"organizations": []})


def covers(user: dict, org_id: str) -> bool:
    scope = user.get("admin_scope") or {}
    return scope.get("is_super_admin") is True or org_id in [str(i) for i in scope.get("org_ids", [])]


def org_of(request) -> str:
    """The organisation id of /api/org/<id>/..."""
    return urllib.parse.unquote(request.path.split("/")[3])


def scope_refusal(stub, request, state):
    """None when the request's bearer is known and its scope covers the
    organisation of /api/org/<id>/..., else the 401 or 403 reply."""
    user = page_user(stub, request, state)
    if user is None:
        return stub.json_reply(401, {"detail": "Not authenticated"})
    if not covers(user, org_of(request)):
        return stub.json_reply(403, {"detail": "Forbidden"})
    return None


def look(org: dict) -> dict:
    return {key: org.get(key) for key in LOOK if key in org}


def organisation_route(stub, path: str, answer, method: str = "GET"):
    """METHOD /api/org/<id>/<path> (<path> "" for the organisation itself):
    the checks above, then answer(org, orgs, request) as the JSON body, or
    the reply it returns (a tuple (status, body))."""
    def route(request, state):
        refused = scope_refusal(stub, request, state)
        if refused is not None:
            return refused
        org_id = org_of(request)
        with state.store_lock:
            orgs = {str(org.get("id")): org for org in held(state)["organizations"]}
            org = orgs.get(org_id)
            if org is None:
                return stub.json_reply(404, {"detail": "Not Found"})
            answered = answer(org, orgs, request, state)
            status, body = answered if isinstance(answered, tuple) else (200, answered)
            return stub.json_reply(status, copy.deepcopy(body))
    stub.DEFAULT_ROUTES.insert(0, stub.Route(method, f"/api/org/*/{path}" if path else "/api/org/*", route))


def chain(org: dict, orgs: dict) -> list[dict]:
    """The organisation and its ancestors, root first."""
    found = [org]
    seen = {str(org.get("id"))}
    parent = org.get("parent_organization_id")
    while parent and str(parent) in orgs and str(parent) not in seen:
        seen.add(str(parent))
        found.append(orgs[str(parent)])
        parent = orgs[str(parent)].get("parent_organization_id")
    return list(reversed(found))


def tree(org: dict, orgs: dict) -> list[dict]:
    """The organisation (depth 0) and its descendants, each with its depth."""
    nodes = [{**look(org), "depth": 0}]
    seen = {str(org.get("id"))}
    frontier = [str(org.get("id"))]
    depth = 0
    while frontier:
        depth += 1
        below = [other for other in orgs.values()
                 if str(other.get("parent_organization_id")) in frontier and str(other.get("id")) not in seen]
        for other in below:
            seen.add(str(other.get("id")))
            nodes.append({**look(other), "depth": depth})
        frontier = [str(other.get("id")) for other in below]
    return nodes


def register(stub) -> None:
    def breadcrumb(org, orgs, request):
        path = chain(org, orgs)
        return {"path": [{"id": step["id"], "name": step.get("name", "")} for step in path], "root_org_id": path[0]["id"]}

    @stub.default_route("POST", "/__org_admin/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["org_admin"] = {"organizations": copy.deepcopy(value.get("organizations", []))}
        return stub.json_reply(200, {"ok": True})

    def route(path, answer, method="GET"):
        organisation_route(stub, path, lambda org, orgs, request, state: answer(org, orgs, request), method)

    route("dashboard", lambda org, orgs, request: {
        "org": {key: org.get(key) for key in ("id", "name", "logo_url", "brand_color")}, "metrics": org.get("metrics", {})})
    route("breadcrumb", breadcrumb)
    route("tree", lambda org, orgs, request: {"nodes": tree(org, orgs)})
    route("quota", lambda org, orgs, request: org.get("quota", {"has_quota": False}))
    route("alerts/unread-count", lambda org, orgs, request: {"unread_count": org.get("alerts_unread", 0)})
    route("support-tickets/unread-count", lambda org, orgs, request: {"unread_count": org.get("support_unread", 0)})

    def members(org, orgs, request):
        wanted = [org]
        if dict(urllib.parse.parse_qsl(request.query)).get("include_descendants") == "true":
            ids = {str(node["id"]) for node in tree(org, orgs)}
            wanted = [other for other in orgs.values() if str(other.get("id")) in ids]
        return {"members": [{**member, "organization_id": other["id"], "organization_name": other.get("name", "")}
                            for other in wanted for member in other.get("members", [])]}

    def body_of(request) -> dict:
        return request.body_json if isinstance(request.body_json, dict) else {}

    def update(org, orgs, request):
        org.update({key: value for key, value in body_of(request).items() if key in ("name", "brand_color", "parent_organization_id")})
        return {"ok": True}

    def member_role(org, orgs, request):
        user_id = urllib.parse.unquote(request.path.split("/")[5])
        for member in org.get("members", []):
            if str(member.get("user_id")) == user_id:
                member["role"] = body_of(request).get("role")
                return {"ok": True}
        return {"ok": False}

    route("members", members)
    # The organisation itself first, then its members: the later route is tried first.
    route("", update, "PATCH")
    route("members/*", member_role, "PATCH")
