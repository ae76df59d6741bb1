#!/usr/bin/python3
"""Smoke test of the back office's organisation routes for the backend
stand-in (tests/support/page_routes_admin_orgs.py): the bearer and the
administrator checked, the tree and memberships as set, an allowance read,
set by PATCH (whole minutes only), read back and removed, an unknown
organisation not found, the consumption list with its limit, and the
platform's and an organisation's templates. Exits 0 when all holds."""

from __future__ import annotations

import sys

from stand_in_smoke import bearer_call, check, report, stand_in


call = bearer_call("t-admin")


def main() -> int:
    with stand_in("page_routes.py", "page_routes_admin_orgs.py", prefix="page-routes-admin-orgs-") as (port, _):
        call(port, "POST", "/__page/state", {"users": {"t-user": {"id": 1, "email": "marie@example.fr"},
                                                       "t-admin": {"id": 2, "email": "admin@example.fr", "is_admin": True}}}, None)
        nodes = [{"id": "o/1", "name": "Groupe", "depth": 0}, {"id": "o2", "name": "Agence", "parent_organization_id": "o/1", "depth": 1}]
        call(port, "POST", "/__admin_orgs/state", {"nodes": nodes, "memberships": [{"user_id": "u1", "organization_id": "o2", "role": "admin"}],
                                                   "usage": [{"id": "o/1", "name": "Groupe"}, {"id": "o2", "name": "Agence"}],
                                                   "templates": [{"id": "t1", "name": "CR"}], "assigned": {"o/1": ["t1"]}}, None)

        for token, status in ((None, 401), ("t-user", 403), ("t-admin", 200)):
            check(call(port, "GET", "/api/admin/organizations/tree", token=token)[0] == status, f"the tree for {token}: {status}")
        check(call(port, "GET", "/api/admin/organizations/tree")[1] == {"nodes": nodes}, "the tree as set")
        check(call(port, "GET", "/api/admin/organizations/members-cross-org?days=30")[1]["memberships"][0]["role"] == "admin", "the memberships")

        quota = "/api/admin/organizations/o%2F1/quota"
        check(call(port, "GET", quota)[1]["summary"]["has_quota"] is False, "no allowance at first")
        check(call(port, "PATCH", quota, {"monthly_minutes_included": 2.5, "notes": None})[0] == 400, "minutes must be whole")
        check(call(port, "PATCH", quota, {"monthly_minutes_included": -1, "notes": None})[0] == 400, "minutes must not be negative")
        check(call(port, "PATCH", quota, {"monthly_minutes_included": 150, "notes": "Contrat"}, token="t-user")[0] == 403, "a user may not set it")
        check(call(port, "PATCH", quota, {"monthly_minutes_included": 150, "notes": "Contrat"})[0] == 200, "an allowance set")
        read = call(port, "GET", quota)[1]
        check(read["record"] == {"monthly_minutes_included": 150, "notes": "Contrat"} and read["summary"]["has_quota"] is True,
              f"read back: {read}")
        check(call(port, "DELETE", quota)[0] == 200 and "record" not in call(port, "GET", quota)[1], "removed")
        check(call(port, "GET", "/api/admin/organizations/nope/quota")[0] == 404, "an unknown organisation")
        check(call(port, "PATCH", "/api/admin/organizations/nope/quota", {"monthly_minutes_included": 1})[0] == 404, "no PATCH for it")

        check([row["id"] for row in call(port, "GET", "/admin/organizations/quotas?limit=1")[1]["organizations"]] == ["o/1"],
              "the consumption list's limit")
        check(call(port, "GET", "/admin/organizations/quotas?limit=200", token="t-user")[0] == 403, "the list is an administrator's")
        check(call(port, "GET", "/admin/templates")[1] == {"templates": [{"id": "t1", "name": "CR"}]}, "the platform's templates")
        check(call(port, "GET", "/api/organizations/o%2F1/templates")[1] == [{"template_id": "t1"}], "an organisation's assigned templates")
        check(call(port, "GET", "/api/organizations/o2/templates")[1] == [], "none assigned")
        check(call(port, "GET", "/admin/templates", token="t-user")[0] == 403, "the templates are an administrator's")
    return report("page routes admin orgs smoke")


if __name__ == "__main__":
    sys.exit(main())
