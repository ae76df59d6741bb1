"""The backend's folder routes for the web page's tests, for backend_stub.py
(with page_routes.py, whose users they share):

State (kept in the stub's store):
    POST /__folders/state {"folders": [{...}, ...], "refuse_meetings": ["id", ...],
                           "shares": {"<folder id>": [{...}, ...]}} -> 200;
                                      the folders (each may hold "meetings",
                                      the detail's entries), the meeting ids
                                      whose addition is refused, and the shares

Routes (401 {"detail": "Not authenticated"} without a known bearer):
    GET    /api/folders                      -> {"folders": [... without "meetings"]}
    POST   /api/folders                      -> the folder made of the body, id "new-N"
    GET    /api/folders/ID                   -> the folder with "meetings", else 404
    PUT    /api/folders/ID                   -> the body's keys written over the folder
    DELETE /api/folders/ID                   -> 200
    POST   /api/folders/ID/meetings          -> {"meeting_id"}: the entry added
                                               (500 for a refused id)
    DELETE /api/folders/ID/meetings/MID      -> 200
    GET    /api/folders/meeting/MID/folders  -> the folders (without "meetings")
                                               whose entries hold that meeting
    GET    /api/folders/ID/shares            -> the folder's shares
    POST   /api/folders/ID/share             -> 200; {"share_id", "role"} joins the shares
    DELETE /api/folders/ID/share/UID         -> 200
    DELETE /api/folders/ID/remove-from-my-space -> 200; the folder leaves the list
"""

from __future__ import annotations

import copy


def register(stub) -> None:
    def known_user(request, state) -> bool:
        token = stub._bearer(request)
        with state.store_lock:
            users = state.store.get("page", {}).get("users", {})
            return token is not None and token in users

    def world(state) -> dict:
        return state.store.setdefault("folders", {"folders": [], "refuse_meetings": [], "shares": {}, "made": 0})

    def find(folders: list, folder_id: str):
        return next((f for f in folders if str(f.get("id")) == folder_id), None)

    @stub.default_route("POST", "/__folders/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["folders"] = {
                "folders": [f for f in value.get("folders", []) if isinstance(f, dict)],
                "refuse_meetings": [str(m) for m in value.get("refuse_meetings", [])],
                "shares": dict(value.get("shares", {})),
                "made": 0,
            }
        return stub.json_reply(200, {"ok": True})

    def handle(request, state):
        if not known_user(request, state):
            return stub.json_reply(401, {"detail": "Not authenticated"})
        parts = request.path.strip("/").split("/")[2:]
        body = request.body_json if isinstance(request.body_json, dict) else {}
        method = request.method
        with state.store_lock:
            held = world(state)
            folders = held["folders"]
            if not parts:
                if method == "GET":
                    return stub.json_reply(200, {"folders": [{k: v for k, v in f.items() if k != "meetings"} for f in folders]})
                if method == "POST":
                    held["made"] += 1
                    made = {**body, "id": f"new-{held['made']}", "meeting_count": 0, "meetings": []}
                    folders.append(made)
                    return stub.json_reply(200, made)
            if len(parts) == 3 and parts[0] == "meeting" and parts[2] == "folders" and method == "GET":
                holding = [f for f in folders if any(str(e.get("meeting_id")) == parts[1] for e in f.get("meetings", []))]
                return stub.json_reply(200, [{k: v for k, v in f.items() if k != "meetings"} for f in holding])
            folder = find(folders, parts[0]) if parts else None
            if folder is None:
                return stub.json_reply(404, {"detail": "Dossier non trouvé"})
            rest = parts[1:]
            if not rest:
                if method == "GET":
                    reply = copy.deepcopy(folder)
                    reply.setdefault("meetings", [])
                    return stub.json_reply(200, reply)
                if method == "PUT":
                    folder.update(body)
                    return stub.json_reply(200, folder)
                if method == "DELETE":
                    folders.remove(folder)
                    return stub.json_reply(200, {"ok": True})
            if rest == ["meetings"] and method == "POST":
                meeting_id = str(body.get("meeting_id"))
                if meeting_id in held["refuse_meetings"]:
                    return stub.json_reply(500, {"detail": "Ajout refusé"})
                listed = state.store.get("page_meetings", [])
                known = next((m for m in listed if str(m.get("id")) == meeting_id), {})
                entries = folder.setdefault("meetings", [])
                entries.append({"meeting_id": meeting_id, "title": known.get("title"), "date": known.get("created_at")})
                folder["meeting_count"] = len(entries)
                return stub.json_reply(200, {"ok": True})
            if len(rest) == 2 and rest[0] == "meetings" and method == "DELETE":
                folder["meetings"] = [e for e in folder.get("meetings", []) if str(e.get("meeting_id")) != rest[1]]
                folder["meeting_count"] = len(folder["meetings"])
                return stub.json_reply(200, {"ok": True})
            shares = held["shares"].setdefault(str(folder.get("id")), [])
            if rest == ["shares"] and method == "GET":
                return stub.json_reply(200, list(shares))
            if rest == ["share"] and method == "POST":
                shares.append({"shared_with_user_id": f"u-{body.get('share_id')}", "shared_with_name": str(body.get("share_id")), "role": body.get("role")})
                return stub.json_reply(200, {"ok": True})
            if len(rest) == 2 and rest[0] == "share" and method == "DELETE":
                shares[:] = [s for s in shares if str(s.get("shared_with_user_id")) != rest[1]]
                return stub.json_reply(200, {"ok": True})
            if rest == ["remove-from-my-space"] and method == "DELETE":
                folders.remove(folder)
                return stub.json_reply(200, {"ok": True})
        return stub.json_reply(404, {"detail": "Not Found"})

    for method in ("GET", "POST", "PUT", "DELETE"):
        stub.default_route(method, "/api/folders")(handle)
        stub.default_route(method, "/api/folders/*")(handle)
