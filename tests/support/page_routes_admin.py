"""The backend routes of the back office's page tests, for backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes.py \
                        --routes tests/support/page_routes_admin.py

The users themselves (bearer tokens, "is_admin") are page_routes.py's. Every
route here answers 401 {"detail": "Not authenticated"} for an unknown bearer
and 403 with the state's "refusal" body (else {"detail": "Forbidden"}) for a
user whose "is_admin" is not true, before anything else; the other "/admin/*" calls fall through to
page_routes.py, which refuses the same way.

State (JSON, replaced whole by POST /__admin/state):
    {"users": <n>,                      the accounts: n made-up users, ids
                                        1..n, e-mails "user<id>@example.com",
                                        except those of "named"
     "named": [{"id": .., "email": .., "full_name": ..}, ...],
                                        accounts laid over the made-up ones
     "recordings": [{...}, ...],        the live recordings
     "refusal": {...}}                  the body of a 403

Routes:
    POST   /__admin/state                    -> 200; the state above
    GET    /admin/users?page&limit&search    -> {"users": that page, "pagination":
                                                {"page", "limit", "pages", "total"}};
                                                search: a substring of the e-mail
                                                or the full name, any case
    GET    /admin/users/export-full          -> {"users": every account, for the exports}
    GET    /admin/stats                      -> the users' figures
    POST   /admin/users                      -> {"user": the new account (id n+1, ...)},
                                                added to the list
    POST   /admin/users/<id>/profile-picture -> {"profile_picture_url": "/media/admin-<id>.png"}
    GET    /admin/recordings/active          -> {"active_recordings": the live recordings}
    DELETE /admin/recordings/<id>/force-stop -> 200 {"ok": true}, the user's
                                                recordings leave the list

The operators' tabs read their own state (JSON, replaced whole by POST
/__admin/operations; a key left out answers the sample below it):
    {"statistics": {...},               GET /admin/statistics/advanced (30 days
                                        of registrations and meetings, the
                                        onboarding distributions)
     "monitoring": {...},               GET /admin/monitoring/services -> {"monitoring": ..}
     "logs": <n>,                       GET /admin/logs -> n made-up lines (3), the
                                        newest first, with their "stats"
     "providers": [...],                GET /admin/transcription-providers/health
                                        -> {"providers": .., "window_minutes": the query's}
     "audio_overview": {...},           GET /admin/audio/overview
     "recovery_queue": {...},           GET /admin/audio/recovery-queue
     "auto_finalized": <n>,             GET /admin/meetings/auto-finalized -> {"total": n}
     "traces": {"<id>": {...}},         GET /admin/audio/trace/<id, encoded> (unknown: all empty)
     "orphan_sessions": [...],          GET /admin/uploads/chunked/orphans-deep
     "orphaned_audio": [...],           GET /admin/storage/orphaned-audio
     "incidents": {...},                GET /admin/client-incidents
     "audit": [...]}                    GET /admin/audit -> {"events": .., "total": ..}
    DELETE /admin/storage/orphaned-audio  JSON {"file_path", "confirm": true}
                                        -> {"filename", "size_mb"}, the file leaves
                                        the list; 400 without "confirm", 404 for
                                        an unknown path
    GET  /admin/queue/history, /admin/meetings, /admin/client-incidents/event-types,
         /admin/audit/event-types      -> empty lists
    POST /admin/health/run-tests?suite=S -> one "ok" check of suite S
    POST /admin/health/run-unit-tests    -> one passed test
    GET  /admin/statistics/timeseries?days=D&metric=M -> D daily buckets
"""

from __future__ import annotations

import copy
import datetime
import urllib.parse

import page_accounts


def _days(count: int, scale: int) -> list[dict]:
    today = datetime.date(2026, 12, 16)
    return [{"date": (today - datetime.timedelta(days=count - 1 - day)).isoformat(), "count": (day * scale) % 7}
            for day in range(count)]


SAMPLE_STATISTICS = {
    "meetings": {"today": {"count": 2, "avg_duration": 1800}, "week": {"count": 9}, "month": {"count": 30},
                 "by_day": _days(30, 3)},
    "registrations": {"by_day": _days(30, 2)},
    "onboarding": {"completion_rate": 60, "usage_distribution": {"meetings": 4, "notes": 2},
                   "status_distribution": {"completed": 6, "skipped": 4}, "source_distribution": {"search": 3}},
    "transcriptions": {"completed": 40, "pending": 1}, "summaries": {"completed": 38, "pending": 0},
    "top_users": [{"id": 1, "email": "user1@example.com", "full_name": "Utilisateur 1", "meeting_count": 12,
                   "total_duration": 7200}],
}
SAMPLE_MONITORING = {"timestamp": "2026-12-16T10:00:00Z", "overall_status": "healthy", "overall_score": 100,
                     "total_check_time_ms": 42, "summary": {"healthy": 1, "warning": 0, "error": 0, "total": 1},
                     "services": [{"service": "database", "status": "healthy", "response_time_ms": 12,
                                   "message": "ok", "timestamp": "2026-12-16T10:00:00Z"}]}
SAMPLE_PROVIDERS = [{"id": "assemblyai", "name": "AssemblyAI", "status": "up", "error_rate_pct": 1.5, "errors": 1,
                     "successes": 65, "total": 66, "available": True, "top_error_codes": []}]
SAMPLE_INCIDENTS = {"total": 0, "severity_breakdown": [], "event_breakdown": [], "top_users": [], "items": []}
LEVELS = ("DEBUG", "INFO", "WARNING", "ERROR")


def _log_lines(count: int) -> list[dict]:
    start = datetime.datetime(2026, 12, 16, 10, 0, 0)
    return [{"timestamp": (start - datetime.timedelta(seconds=index)).isoformat() + "Z", "level": LEVELS[index % 4],
             "logger": "app.services.audio.upload", "message": f"ligne {index} " + "x" * (index % 150),
             "file": "upload.py:42", "request_id": f"r-{index}", "user_id": "-" if index % 3 else str(index),
             "route": "/upload", "exception": "Traceback ..." if index % 4 == 3 else None}
            for index in range(count)]


def register(stub) -> None:
    def admin_of(state) -> dict:
        return state.store.setdefault("admin", {"users": 0, "named": [], "recordings": [], "created": []})

    def administrators_only(handler):
        def answer(request, state):
            with state.store_lock:
                return handler(request, state, admin_of(state))
        return page_accounts.administrators_only(stub, answer, refusal=lambda state: admin_of(state).get("refusal", {"detail": "Forbidden"}))

    def route(method, path):
        # Ahead of page_routes.py's catch-all for "/admin/*".
        def register_route(handler):
            stub.DEFAULT_ROUTES.insert(0, stub.Route(method, path, administrators_only(handler)))
            return handler
        return register_route

    def made_up(number: int) -> dict:
        return {"id": number, "email": f"user{number}@example.com", "full_name": f"Utilisateur {number}",
                "is_active": True, "is_online": False, "created_at": "2026-01-05T09:00:00", "meeting_count": 0}

    def all_users(admin) -> list[dict]:
        named = {user["id"]: user for user in admin["named"]}
        users = [{**made_up(number), **named.pop(number, {})} for number in range(1, admin["users"] + 1)]
        return users + list(named.values()) + admin["created"]

    def query_of(request) -> dict:
        return dict(urllib.parse.parse_qsl(request.query))

    @stub.default_route("POST", "/__admin/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["admin"] = {"users": int(value.get("users", 0)), "named": copy.deepcopy(value.get("named", [])),
                                    "recordings": copy.deepcopy(value.get("recordings", [])), "created": [],
                                    "refusal": copy.deepcopy(value.get("refusal", {"detail": "Forbidden"}))}
        return stub.json_reply(200, {"ok": True})

    @route("GET", "/admin/users")
    def users_page(request, state, admin):
        query = query_of(request)
        page = max(1, int(query.get("page", "1")))
        limit = max(1, int(query.get("limit", "50")))
        wanted = query.get("search", "").lower()
        users = [user for user in all_users(admin)
                 if wanted in user.get("email", "").lower() or wanted in (user.get("full_name") or "").lower()]
        pages = max(1, -(-len(users) // limit))
        return stub.json_reply(200, {"users": users[(page - 1) * limit:page * limit],
                                     "pagination": {"page": page, "limit": limit, "pages": pages, "total": len(users)}})

    @route("GET", "/admin/users/export-full")
    def export_full(request, state, admin):
        return stub.json_reply(200, {"users": [{"email": user.get("email"), "full_name": user.get("full_name"),
                                                "company_name": user.get("company_name"), "is_active": user.get("is_active"),
                                                "created_at": user.get("created_at")} for user in all_users(admin)]})

    @route("GET", "/admin/stats")
    def stats(request, state, admin):
        users = all_users(admin)
        return stub.json_reply(200, {"users": {"total": len(users), "online": 0, "active": len(users)},
                                     "meetings": {"total": 0, "total_duration": 0}})

    @route("POST", "/admin/users")
    def create(request, state, admin):
        body = request.body_json if isinstance(request.body_json, dict) else {}
        number = admin["users"] + len(admin["named"]) + len(admin["created"]) + 1
        user = {**made_up(number), "email": body.get("email", ""), "full_name": body.get("full_name")}
        admin["created"].append(user)
        return stub.json_reply(200, {"user": user})

    @route("POST", "/admin/users/*/profile-picture")
    def picture(request, state, admin):
        number = request.path.split("/")[3]
        return stub.json_reply(200, {"profile_picture_url": f"/media/admin-{number}.png"})

    @route("GET", "/admin/recordings/active")
    def active(request, state, admin):
        return stub.json_reply(200, {"active_recordings": admin["recordings"]})

    @route("DELETE", "/admin/recordings/*/force-stop")
    def force_stop(request, state, admin):
        user_id = urllib.parse.unquote(request.path.split("/")[3])
        admin["recordings"] = [entry for entry in admin["recordings"] if str(entry.get("user_id")) != user_id]
        return stub.json_reply(200, {"ok": True})

    def operations_of(state) -> dict:
        return state.store.setdefault("admin_operations", {})

    @stub.default_route("POST", "/__admin/operations")
    def set_operations(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["admin_operations"] = copy.deepcopy(value)
        return stub.json_reply(200, {"ok": True})

    def operation(method, path, reply):
        # The reply made of the operations' state, read under the store's lock.
        @route(method, path)
        def handler(request, state, admin):
            return stub.json_reply(200, reply(operations_of(state), query_of(request), request))
        return handler

    def logs(ops, query, request):
        lines = _log_lines(int(ops.get("logs", 3)))
        counts = {level: sum(1 for line in lines if line["level"] == level) for level in LEVELS}
        return {"logs": lines, "stats": {"total": len(lines), "counts": counts, "alerts_total": counts["WARNING"]}}

    def timeseries(ops, query, request):
        days = int(query.get("days", "30"))
        buckets = [{"date": day["date"], "value": day["count"]} for day in _days(days, 1)]
        return {"buckets": buckets, "total": sum(bucket["value"] for bucket in buckets), "window_days": days}

    def trace(ops, query, request):
        wanted = urllib.parse.unquote(request.path[len("/admin/audio/trace/"):])
        empty = {"chunked_disk": [], "chunked_upload_errors": [], "meetings": [], "client_incidents": [],
                 "redis": {"keys_found": []}}
        return copy.deepcopy(ops.get("traces", {}).get(wanted, empty))

    def orphaned(ops, query, request):
        files = ops.get("orphaned_audio", [])
        return {"orphaned": copy.deepcopy(files), "total_size_mb": sum(file.get("size_mb", 0) for file in files)}

    def orphan_sessions(ops, query, request):
        sessions = ops.get("orphan_sessions", [])
        return {"orphans": copy.deepcopy(sessions), "total_size_mb": sum(s.get("total_size_mb", 0) for s in sessions)}

    def audit(ops, query, request):
        events = ops.get("audit", [])
        offset, limit = int(query.get("offset", "0")), int(query.get("limit", "50"))
        return {"events": copy.deepcopy(events[offset:offset + limit]), "total": len(events)}

    operation("GET", "/admin/statistics/advanced", lambda ops, query, request: copy.deepcopy(ops.get("statistics", SAMPLE_STATISTICS)))
    operation("GET", "/admin/statistics/timeseries", timeseries)
    operation("GET", "/admin/monitoring/services", lambda ops, query, request: {"monitoring": copy.deepcopy(ops.get("monitoring", SAMPLE_MONITORING))})
    operation("GET", "/admin/logs", logs)
    operation("GET", "/admin/transcription-providers/health",
              lambda ops, query, request: {"timestamp": "2026-12-16T10:00:00Z", "window_minutes": int(query.get("window_minutes", "60")),
                                           "cross_provider_fallbacks": 0, "providers": copy.deepcopy(ops.get("providers", SAMPLE_PROVIDERS))})
    operation("GET", "/admin/audio/overview", lambda ops, query, request: copy.deepcopy(ops.get("audio_overview", {"funnel": [], "losses": []})))
    operation("GET", "/admin/audio/recovery-queue", lambda ops, query, request: copy.deepcopy(ops.get("recovery_queue", {"items": [], "summary": {}})))
    operation("GET", "/admin/meetings/auto-finalized", lambda ops, query, request: {"meetings": [], "total": int(ops.get("auto_finalized", 0))})
    operation("GET", "/admin/audio/trace/*", trace)
    operation("GET", "/admin/uploads/chunked/orphans-deep", orphan_sessions)
    operation("GET", "/admin/storage/orphaned-audio", orphaned)
    operation("GET", "/admin/client-incidents", lambda ops, query, request: copy.deepcopy(ops.get("incidents", SAMPLE_INCIDENTS)))
    operation("GET", "/admin/client-incidents/event-types", lambda ops, query, request: {"event_types": []})
    operation("GET", "/admin/audit", audit)
    operation("GET", "/admin/audit/event-types", lambda ops, query, request: {"event_types": []})
    operation("GET", "/admin/queue/history", lambda ops, query, request: {"transcriptions": []})
    operation("GET", "/admin/meetings", lambda ops, query, request: {"meetings": [], "total": 0})
    operation("POST", "/admin/health/run-tests",
              lambda ops, query, request: {"overall_status": "ok", "score": 100, "suite": query.get("suite", "smoke"), "duration_ms": 12,
                                           "started_at": "2026-12-16T10:00:00", "counts": {"ok": 1},
                                           "checks": [{"name": "database", "category": "database", "status": "ok", "latency_ms": 3, "message": "ok", "details": {}}]})
    operation("POST", "/admin/health/run-unit-tests",
              lambda ops, query, request: {"tests": [{"name": "audio_validation", "status": "passed", "duration_ms": 1.5}], "passed": 1, "total": 1, "all_passed": True})

    @route("DELETE", "/admin/storage/orphaned-audio")
    def delete_orphaned(request, state, admin):
        body = request.body_json if isinstance(request.body_json, dict) else {}
        if body.get("confirm") is not True:
            return stub.json_reply(400, {"detail": "confirm requis"})
        ops = operations_of(state)
        files = ops.get("orphaned_audio", [])
        found = next((file for file in files if file.get("path") == body.get("file_path")), None)
        if found is None:
            return stub.json_reply(404, {"detail": "Fichier introuvable"})
        ops["orphaned_audio"] = [file for file in files if file is not found]
        return stub.json_reply(200, {"filename": found.get("filename"), "size_mb": found.get("size_mb", 0)})
