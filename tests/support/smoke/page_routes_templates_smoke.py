#!/usr/bin/python3
"""Smoke test of the back office's template routes for the backend stand-in
(tests/support/page_routes_templates.py): administrators only, the widget
templates as set, the assignments read, assigned and withdrawn, and the
library's template routes still answering their other users. Exits 0 when
all holds."""

from __future__ import annotations

import sys

from stand_in_smoke import bearer_call, check, report, stand_in


call = bearer_call("t-admin")


def main() -> int:
    with stand_in("page_routes.py", "page_routes_library.py", "page_routes_templates.py", prefix="page-routes-templates-") as (port, _):
        call(port, "POST", "/__page/state", {"users": {"t-admin": {"id": 1, "email": "alice@example.fr", "is_admin": True},
                                                       "t-user": {"id": 2, "email": "marie@example.fr"}}}, None)
        call(port, "POST", "/__library/state", {"templates": [{"id": "sys", "name": "Standard", "is_system": True}]}, None)
        call(port, "POST", "/__templates/state", {
            "widgets": [{"id": "w1", "name": "Tableau", "widgets": [{}]}],
            "assignments": {"sys": [{"user_id": 2, "email": "marie@example.fr", "is_active": True, "has_template": False}]},
        }, None)

        check(call(port, "GET", "/api/widget-templates/", token=None)[0] == 401, "a known bearer is needed")
        check(call(port, "GET", "/api/widget-templates/", token="t-user")[0] == 403, "a user who is not an administrator is refused")
        check(call(port, "GET", "/api/templates/sys/assignments", token="t-user")[0] == 403, "the assignments too")
        check(call(port, "GET", "/api/widget-templates/") == (200, {"templates": [{"id": "w1", "name": "Tableau", "widgets": [{}]}]}),
              "the widget templates")
        status, read = call(port, "GET", "/api/templates/sys/assignments")
        check(status == 200 and [u["has_template"] for u in read["user_assignments"]] == [False], f"the assignments: {read}")
        check(call(port, "POST", "/api/templates/sys/assign/2")[0] == 200, "an assignment")
        check(call(port, "GET", "/api/templates/sys/assignments")[1]["user_assignments"][0]["has_template"] is True, "kept")
        check(call(port, "POST", "/api/templates/sys/assign/99")[0] == 404, "an unknown user is not found")
        check(call(port, "DELETE", "/api/templates/sys/unassign/2") == (204, None), "a withdrawal")
        check(call(port, "GET", "/api/templates/sys/assignments")[1]["user_assignments"][0]["has_template"] is False, "withdrawn")
        check(call(port, "GET", "/api/templates/sys/assignments")[0] == 200 and call(port, "GET", "/api/templates/", token="t-user")[0] == 200,
              "the library's list still answers every signed-in user")
        check(call(port, "DELETE", "/api/templates/sys", token="t-admin")[0] == 204, "the library's deletion still answers")
    return report("page routes templates smoke")


if __name__ == "__main__":
    sys.exit(main())
