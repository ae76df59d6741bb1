#!/usr/bin/python3
"""Smoke test of the organisation administration's routes for the backend
stand-in (tests/support/page_routes_org_admin.py): the bearer checked, the
scope deciding (403 for an organisation it does not cover, every one for a
super-administrator), an unknown organisation not found, the dashboard,
the breadcrumb from the root (a cycle in the parents ending the walk), the
tree below an organisation, the quota and both unread counters. Exits 0
when all holds."""

from __future__ import annotations

import sys

from stand_in_smoke import bearer_call, check, report, stand_in


call = bearer_call("t-admin")


def main() -> int:
    with stand_in("page_routes.py", "page_routes_org_admin.py", prefix="page-routes-org-admin-") as (port, _):
        scope = lambda ids, sup=False: {"is_super_admin": sup, "org_ids": ids, "entry_org_id": None}
        call(port, "POST", "/__page/state", {"users": {
            "t-admin": {"id": 1, "email": "a@example.fr", "admin_scope": scope(["sub"])},
            "t-other": {"id": 2, "email": "b@example.fr", "admin_scope": scope(["elsewhere"])},
            "t-super": {"id": 3, "email": "c@example.fr", "admin_scope": scope([], True)}}}, None)
        call(port, "POST", "/__org_admin/state", {"organizations": [
            {"id": "root", "name": "Groupe", "logo_url": "/r.png", "brand_color": "#112233"},
            {"id": "mid", "name": "Filiale", "parent_organization_id": "root"},
            {"id": "sub", "name": "Équipe", "parent_organization_id": "mid", "metrics": {"nb_members": 4},
             "quota": {"has_quota": True, "percent_used": 75}, "alerts_unread": 120, "support_unread": 3},
            {"id": "leaf", "name": "Cellule", "parent_organization_id": "sub"},
            {"id": "c1", "name": "Boucle 1", "parent_organization_id": "c2"},
            {"id": "c2", "name": "Boucle 2", "parent_organization_id": "c1"}]}, None)

        check(call(port, "GET", "/api/org/sub/dashboard?days=30", token=None)[0] == 401, "a bearer is needed")
        check(call(port, "GET", "/api/org/sub/dashboard", token="t-other")[0] == 403, "a scope not covering it: 403")
        check(call(port, "GET", "/api/org/root/breadcrumb")[0] == 403, "the scope covers the listed ids only")
        check(call(port, "GET", "/api/org/nowhere/tree", token="t-super")[0] == 404, "an unknown organisation")
        status, dashboard = call(port, "GET", "/api/org/sub/dashboard?days=7")
        check(status == 200 and dashboard == {"org": {"id": "sub", "name": "Équipe", "logo_url": None, "brand_color": None},
                                              "metrics": {"nb_members": 4}}, f"the dashboard: {dashboard}")
        _, crumbs = call(port, "GET", "/api/org/sub/breadcrumb")
        check([step["id"] for step in crumbs["path"]] == ["root", "mid", "sub"] and crumbs["root_org_id"] == "root",
              f"the breadcrumb: {crumbs}")
        _, loop = call(port, "GET", "/api/org/c1/breadcrumb", token="t-super")
        check([step["id"] for step in loop["path"]] == ["c2", "c1"], f"a cycle ends the walk: {loop}")
        _, tree = call(port, "GET", "/api/org/root/tree", token="t-super")
        check([(node["id"], node["depth"]) for node in tree["nodes"]] == [("root", 0), ("mid", 1), ("sub", 2), ("leaf", 3)]
              and tree["nodes"][0]["brand_color"] == "#112233", f"the tree: {tree}")
        _, below = call(port, "GET", "/api/org/sub/tree")
        check(below["nodes"][0] == {"id": "sub", "name": "Équipe", "parent_organization_id": "mid", "depth": 0}
              and len(below["nodes"]) == 2, f"the tree below an organisation: {below}")
        check(call(port, "GET", "/api/org/sub/quota")[1] == {"has_quota": True, "percent_used": 75}, "the quota")
        check(call(port, "GET", "/api/org/leaf/quota", token="t-super")[1] == {"has_quota": False}, "no quota")
        check(call(port, "GET", "/api/org/sub/alerts/unread-count?include_descendants=true")[1] == {"unread_count": 120},
              "the unread alerts")
        check(call(port, "GET", "/api/org/sub/support-tickets/unread-count")[1] == {"unread_count": 3},
              "the unread support tickets")
    return report("page routes org admin smoke")


if __name__ == "__main__":
    sys.exit(main())
