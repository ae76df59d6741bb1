#!/usr/bin/python3
"""Smoke test of the suggested actions' routes for the backend stand-in
(tests/support/page_routes_suggestions.py, with page_routes.py): a meeting's
suggestions and the counts for a known bearer, 401 without one, the default
and the scripted answer of "ensure", a dismiss that leaves the suggestion
out of the counts, and 404 for an unknown suggestion. Exits 0 when all holds."""

from __future__ import annotations

import sys

from stand_in_smoke import check, json_call as call, report, stand_in


def main() -> int:
    with stand_in("page_routes.py", "page_routes_suggestions.py", prefix="page-routes-suggestions-") as (port, _):
        user = {"Authorization": "Bearer t-user"}
        call(port, "POST", "/__page/state", {"users": {"t-user": {"id": 1, "email": "marie@example.fr"}}})
        call(port, "POST", "/__suggestions/state", {"suggestions": [
            {"id": "s-1", "meeting_id": "m-1", "app_id": "slack", "task_type": "slack", "description": "Un message", "status": "pending"},
            {"id": "s-2", "meeting_id": "m-1", "app_id": "notion", "task_type": "notion", "description": "Une page", "status": "pending"},
            {"id": "s-3", "meeting_id": "m-2", "app_id": "jira", "task_type": "jira", "description": "Un ticket", "status": "executed"},
        ]})

        status, body = call(port, "GET", "/api/meetings/m-1/suggestions", headers=user)
        check(status == 200 and [s["id"] for s in body] == ["s-1", "s-2"], f"a meeting's suggestions: {status} {body}")
        status, _ = call(port, "GET", "/api/meetings/m-1/suggestions")
        check(status == 401, f"no bearer, no suggestions: {status}")
        status, body = call(port, "GET", "/api/meetings/suggestions/badges", headers=user)
        check(status == 200 and body == {"counts": {"m-1": 2}}, f"the counts: {status} {body}")
        status, body = call(port, "POST", "/api/meetings/m-1/suggestions/ensure", headers=user)
        check(status == 200 and body == {"status": "already_done", "run_status": "completed"}, f"ensure by default: {body}")

        call(port, "POST", "/__suggestions/state", {"suggestions": [
            {"id": "s-1", "meeting_id": "m-1", "app_id": "slack", "task_type": "slack", "description": "Un message", "status": "pending"},
        ], "ensure": {"status": "already_done", "run_status": "dispatched"}})
        status, body = call(port, "POST", "/api/meetings/m-1/suggestions/ensure", headers=user)
        check(body == {"status": "already_done", "run_status": "dispatched"}, f"ensure as set: {body}")
        status, body = call(port, "POST", "/api/suggestions/s-1/dismiss", headers=user)
        check(status == 200, f"a dismiss: {status} {body}")
        _, body = call(port, "GET", "/api/meetings/m-1/suggestions", headers=user)
        check(body[0]["status"] == "dismissed", f"the dismissed suggestion: {body}")
        _, body = call(port, "GET", "/api/meetings/suggestions/badges", headers=user)
        check(body == {"counts": {}}, f"no count once dismissed: {body}")
        status, body = call(port, "POST", "/api/suggestions/s-9/confirm", headers=user)
        check(status == 404, f"an unknown suggestion: {status} {body}")
    return report("page suggestion routes smoke")


if __name__ == "__main__":
    sys.exit(main())
