#!/usr/bin/python3
"""Smoke test of the organisation journal's route for the backend stand-in
(tests/support/page_routes_org_journal.py): the bearer and the scope
checked, pages cut by limit and offset with "has_more", the action prefix
filtering, an organisation without a journal empty. Exits 0 when all holds."""

from __future__ import annotations

import sys

from stand_in_smoke import bearer_call, check, report, stand_in


call = bearer_call("t-admin")


def main() -> int:
    with stand_in("page_routes.py", "page_routes_org_journal.py", prefix="page-routes-org-journal-") as (port, folder):
        scope = lambda ids, sup=False: {"is_super_admin": sup, "org_ids": ids, "entry_org_id": None}
        call(port, "POST", "/__page/state", {"users": {
            "t-admin": {"id": 1, "email": "a@example.fr", "admin_scope": scope(["sub"])},
            "t-super": {"id": 3, "email": "c@example.fr", "admin_scope": scope([], True)}}}, None)
        events = [{"id": f"e{i}", "action": "member.invited" if i % 2 == 0 else "folder.created"} for i in range(120)]
        call(port, "POST", "/__org_journal/state", {"events": {"sub": events}}, None)

        check(call(port, "GET", "/api/org/sub/audit-log", token=None)[0] == 401, "a bearer is needed")
        check(call(port, "GET", "/api/org/other/audit-log")[0] == 403, "a scope not covering it: 403")
        status, first = call(port, "GET", "/api/org/sub/audit-log?limit=50")
        check(status == 200 and [e["id"] for e in first["events"]] == [f"e{i}" for i in range(50)] and first["has_more"] is True,
              "the first page of 50, more to come")
        _, last = call(port, "GET", "/api/org/sub/audit-log?limit=50&offset=100")
        check(len(last["events"]) == 20 and last["events"][0]["id"] == "e100" and last["has_more"] is False,
              f"the last page: {len(last['events'])} events, has_more {last['has_more']}")
        _, exact = call(port, "GET", "/api/org/sub/audit-log?limit=50&offset=10&action=member.")
        check(len(exact["events"]) == 50 and all(e["action"] == "member.invited" for e in exact["events"])
              and exact["has_more"] is False, "exactly the last 50 of a family: no more")
        check(call(port, "GET", "/api/org/elsewhere/audit-log", token="t-super")[1] == {"events": [], "has_more": False},
              "an organisation without a journal")
    return report("page routes org journal smoke")


if __name__ == "__main__":
    sys.exit(main())
