"""The backend's meeting routes for the web page's tests, for backend_stub.py
(with page_routes.py, whose users and CORS answers they share):

    backend_stub.py ... --routes tests/support/page_routes.py --routes tests/support/page_routes_meetings.py

State (kept in the stub's store beside page_routes.py's):
    POST /__page/meetings {"meetings": [{...}, ...]} -> 200; the meetings the
                                      list and the reads answer, replaced whole

Routes (401 {"detail": "Not authenticated"} without a known bearer):
    GET  /simple/meetings/         -> the meetings
    GET  /simple/meetings/ID       -> the meeting of that id, else 404 {"detail": "Not Found"}
    POST /api/simple/meetings/upload
                                   -> 200 {"id": "upload-N", "title", "transcript_status":
                                      "uploaded", "file_name", "file_size",
                                      "file_sha256", "body_size", "body_sha256"};
                                      the meeting joins the list. 422 without
                                      one multipart part "file". The request's
                                      line in the stub's log holds the body's
                                      size and SHA-256 and those of each part.

The upload is the one request the page makes from the web view itself, with
upload progress: its preflight (Authorization) is page_routes.py's OPTIONS *,
and its answer carries the CORS headers for the page's origin.
"""

from __future__ import annotations


def register(stub) -> None:
    def meetings_of(state) -> list:
        return state.store.setdefault("page_meetings", [])

    def known_user(request, state) -> bool:
        token = stub._bearer(request)
        with state.store_lock:
            users = state.store.get("page", {}).get("users", {})
            return token is not None and token in users

    def refused():
        return stub.json_reply(401, {"detail": "Not authenticated"})

    @stub.default_route("POST", "/__page/meetings")
    def set_meetings(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        listed = value.get("meetings", [])
        with state.store_lock:
            state.store["page_meetings"] = [m for m in listed if isinstance(m, dict)] if isinstance(listed, list) else []
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("GET", "/simple/meetings/")
    def list_meetings(request, state):
        if not known_user(request, state):
            return refused()
        with state.store_lock:
            return stub.json_reply(200, list(meetings_of(state)))

    @stub.default_route("GET", "/simple/meetings/*")
    def one_meeting(request, state):
        if not known_user(request, state):
            return refused()
        wanted = request.path.rsplit("/", 1)[-1]
        with state.store_lock:
            found = next((m for m in meetings_of(state) if str(m.get("id")) == wanted), None)
        if found is None:
            return stub.json_reply(404, {"detail": "Not Found"})
        return stub.json_reply(200, found)

    @stub.default_route("POST", "/api/simple/meetings/upload")
    def upload(request, state):
        if not known_user(request, state):
            return refused()
        files = [p for p in (request.parts or []) if p.get("name") == "file"]
        if request.multipart_error or len(files) != 1:
            return stub.json_reply(422, {"detail": "expected one multipart part named 'file'"})
        part = files[0]
        title = next((p.get("value") for p in request.parts if p.get("name") == "title"), None) or "Import"
        with state.store_lock:
            listed = meetings_of(state)
            meeting = {"id": f"upload-{len(listed) + 1}", "title": title, "name": title,
                       "transcript_status": "uploaded", "file_name": part.get("filename"),
                       "file_size": part.get("size"), "file_sha256": part.get("sha256"),
                       "body_size": request.body_size, "body_sha256": request.body_sha256}
            listed.append(meeting)
        return stub.json_reply(200, meeting)
