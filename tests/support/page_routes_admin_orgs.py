"""The back office's organisation routes for the web page's tests, for
backend_stub.py (with page_routes.py, whose users they share). Every route
but the state's answers 401 {"detail": "Not authenticated"} without a known
bearer and 403 {"detail": "Forbidden"} for a user whose "is_admin" is not
true (page_accounts.administrators_only).

State (kept in the stub's store, replaced whole):
    POST /__admin_orgs/state {"nodes": [tree nodes, as the backend sends them],
                              "memberships": [cross-organisation memberships],
                              "quotas": {ORG: {"record": {...}, "summary": {...}}},
                              "usage": [consumption rows],
                              "templates": [the platform's templates],
                              "assigned": {ORG: [template ids]}}      -> 200

Routes (ORG an organisation's id, URL-encoded):
    GET    /api/admin/organizations/tree               -> {"nodes": the nodes, as set}
    GET    /api/admin/organizations/members-cross-org  -> {"memberships": as set}
    GET    /api/admin/organizations/ORG/quota          -> its allowance; without one
                                                          {"summary": {"has_quota": false, ...}}
    PATCH  /api/admin/organizations/ORG/quota {"monthly_minutes_included", "notes"}
                                                       -> 200; its own record set (400 for
                                                          minutes that are not a whole
                                                          number from 0 to 6,000,000)
    DELETE /api/admin/organizations/ORG/quota          -> 200; its own record gone
    GET    /admin/organizations/quotas?limit=N         -> {"organizations": the first N usage rows}
    GET    /admin/templates                            -> {"templates": the platform's}
    GET    /api/organizations/ORG/templates            -> [{"template_id"}, ...] of its assigned ids
The allowance routes answer 404 {"detail": "Not Found"} for an organisation
the nodes do not hold.
"""

from __future__ import annotations

import copy
import urllib.parse

from page_accounts import admin_route

EMPTY = {"nodes": [], "memberships": [], "quotas": {}, "usage": [], "templates": [], "assigned": {}}
NO_QUOTA = {"has_quota": False, "inherited": False, "source_org_name": None, "minutes_used": 0,
            "monthly_minutes_included": 0, "percent_used": 0}


def register(stub) -> None:
    def state_of(state) -> dict:
        return state.store.setdefault("admin_orgs", copy.deepcopy(EMPTY))

    route = admin_route(stub, state_of)

    def body_of(request) -> dict:
        return request.body_json if isinstance(request.body_json, dict) else {}

    def org_of(request, held) -> str | None:
        # /api/admin/organizations/ORG/quota
        org = urllib.parse.unquote(request.path.split("/")[4])
        return org if any(str(node.get("id")) == org for node in held["nodes"]) else None

    @stub.default_route("POST", "/__admin_orgs/state")
    def set_state(request, state):
        value = body_of(request)
        with state.store_lock:
            state.store["admin_orgs"] = {key: copy.deepcopy(value.get(key, empty)) for key, empty in EMPTY.items()}
        return stub.json_reply(200, {"ok": True})

    @route("GET", "/api/admin/organizations/tree")
    def tree(request, state, held):
        return stub.json_reply(200, {"nodes": copy.deepcopy(held["nodes"])})

    @route("GET", "/api/admin/organizations/members-cross-org")
    def memberships(request, state, held):
        return stub.json_reply(200, {"memberships": copy.deepcopy(held["memberships"])})

    @route("GET", "/api/admin/organizations/*/quota")
    def read_quota(request, state, held):
        org = org_of(request, held)
        if org is None:
            return stub.json_reply(404, {"detail": "Not Found"})
        return stub.json_reply(200, copy.deepcopy(held["quotas"].get(org, {"summary": NO_QUOTA})))

    @route("PATCH", "/api/admin/organizations/*/quota")
    def set_quota(request, state, held):
        org = org_of(request, held)
        if org is None:
            return stub.json_reply(404, {"detail": "Not Found"})
        body = body_of(request)
        minutes = body.get("monthly_minutes_included")
        if not isinstance(minutes, int) or isinstance(minutes, bool) or not 0 <= minutes <= 6_000_000:
            return stub.json_reply(400, {"detail": "monthly_minutes_included invalide"})
        quota = held["quotas"].setdefault(org, {"summary": dict(NO_QUOTA)})
        quota["record"] = {"monthly_minutes_included": minutes, "notes": body.get("notes")}
        quota["summary"] = {**quota.get("summary", NO_QUOTA), "has_quota": minutes > 0, "inherited": False,
                            "monthly_minutes_included": minutes}
        return stub.json_reply(200, {"ok": True})

    @route("DELETE", "/api/admin/organizations/*/quota")
    def delete_quota(request, state, held):
        org = org_of(request, held)
        if org is None:
            return stub.json_reply(404, {"detail": "Not Found"})
        held["quotas"].pop(org, None)
        return stub.json_reply(200, {"ok": True})

    @route("GET", "/admin/organizations/quotas")
    def usage(request, state, held):
        limit = dict(request.query_params).get("limit")
        rows = held["usage"][: int(limit)] if limit and limit.isdigit() else held["usage"]
        return stub.json_reply(200, {"organizations": copy.deepcopy(rows)})

    @route("GET", "/admin/templates")
    def platform_templates(request, state, held):
        return stub.json_reply(200, {"templates": copy.deepcopy(held["templates"])})

    @route("GET", "/api/organizations/*/templates")
    def assigned_templates(request, state, held):
        org = urllib.parse.unquote(request.path.split("/")[3])
        return stub.json_reply(200, [{"template_id": str(i)} for i in held["assigned"].get(org, [])])
