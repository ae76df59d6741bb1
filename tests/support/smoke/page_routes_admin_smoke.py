#!/usr/bin/python3
"""Smoke test of the back office's routes for the backend stand-in
(tests/support/page_routes_admin.py): the bearer and the administrator
checked, the users' pages, the operators' tabs' samples and their state,
the trace by its encoded id, and the orphaned file's removal with its JSON
body. Exits 0 when all holds."""

from __future__ import annotations

import sys

from stand_in_smoke import bearer_call, check, report, stand_in


call = bearer_call("t-admin")


def main() -> int:
    with stand_in("page_routes.py", "page_routes_admin.py", prefix="page-routes-admin-") as (port, _):
        call(port, "POST", "/__page/state", {"users": {"t-user": {"id": 1, "email": "marie@example.fr"},
                                                       "t-admin": {"id": 2, "email": "admin@example.fr", "is_admin": True}}}, None)
        call(port, "POST", "/__admin/state", {"users": 120}, None)

        for token, status in ((None, 401), ("t-user", 403), ("t-admin", 200)):
            check(call(port, "GET", "/admin/logs?limit=300", token=token)[0] == status, f"the log for {token}: {status}")
        _, page = call(port, "GET", "/admin/users?page=3&limit=50")
        check(len(page["users"]) == 20 and page["pagination"]["pages"] == 3, f"the last users page: {page['pagination']}")

        _, logs = call(port, "GET", "/admin/logs?limit=300")
        check(len(logs["logs"]) == 3 and logs["stats"]["total"] == 3, "three sample log lines")
        _, monitoring = call(port, "GET", "/admin/monitoring/services")
        check(monitoring["monitoring"]["overall_status"] == "healthy", "the sample monitoring")
        _, statistics = call(port, "GET", "/admin/statistics/advanced")
        check(len(statistics["registrations"]["by_day"]) == 30, "30 days of registrations")
        _, series = call(port, "GET", "/admin/statistics/timeseries?days=7&metric=meetings")
        check(len(series["buckets"]) == 7 and series["window_days"] == 7, "a 7-day series")
        _, providers = call(port, "GET", "/admin/transcription-providers/health?window_minutes=15")
        check(providers["window_minutes"] == 15 and providers["providers"][0]["id"] == "assemblyai", "the providers' sample")
        _, run = call(port, "POST", "/admin/health/run-tests?suite=full")
        check(run["suite"] == "full" and len(run["checks"]) == 1, "a health run of the asked suite")

        trace = {"meetings": [{"id": "m-1"}]}
        call(port, "POST", "/__admin/operations", {"logs": 300, "auto_finalized": 4, "traces": {"rs 1/a": trace},
                                                   "orphaned_audio": [{"path": "/a/x.webm", "filename": "x.webm", "size_mb": 2.5}]}, None)
        check(len(call(port, "GET", "/admin/logs")[1]["logs"]) == 300, "300 log lines when asked")
        check(call(port, "GET", "/admin/meetings/auto-finalized?limit=1&offset=0")[1]["total"] == 4, "the auto-finalized count")
        check(call(port, "GET", "/admin/audio/trace/rs%201%2Fa")[1] == trace, "a trace by its encoded id")
        check(call(port, "GET", "/admin/audio/trace/other")[1]["meetings"] == [], "an unknown id traces nothing")
        check(call(port, "GET", "/admin/storage/orphaned-audio?min_age_hours=24&limit=500")[1]["total_size_mb"] == 2.5, "the orphaned files")
        check(call(port, "DELETE", "/admin/storage/orphaned-audio", {"file_path": "/a/x.webm"})[0] == 400, "a removal needs confirm")
        check(call(port, "DELETE", "/admin/storage/orphaned-audio", {"file_path": "/a/x.webm", "confirm": True})
              == (200, {"filename": "x.webm", "size_mb": 2.5}), "a removal")
        check(call(port, "DELETE", "/admin/storage/orphaned-audio", {"file_path": "/a/x.webm", "confirm": True})[0] == 404,
              "removed once")
        check(call(port, "GET", "/admin/storage/orphaned-audio")[1]["orphaned"] == [], "the file left the list")
        check(call(port, "DELETE", "/admin/storage/orphaned-audio", {"file_path": "/a/x.webm", "confirm": True},
                   token="t-user")[0] == 403, "a removal is an administrator's")
    return report("page routes admin smoke")


if __name__ == "__main__":
    sys.exit(main())
