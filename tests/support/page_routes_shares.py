"""The backend's conversation and share-history routes for the web page's
tests, for backend_stub.py (with page_routes.py, whose users they share):

State (kept in the stub's store):
    POST /__shares/state {"conversations": [{"contact_user_id", "contact_name", ...,
                          "messages": [{...}, ...]}, ...], "history": [...],
                          "received_folders": [...]} -> 200
    POST /__shares/message {"contact_user_id", "message": {...}} -> 200; the
                                      message joins that conversation (as if sent
                                      by the contact), without any event

Routes (401 {"detail": "Not authenticated"} without a known bearer):
    GET    /api/me/conversations           -> {"conversations": [... without "messages",
                                               with "last_message_at" of the last one]}
    GET    /api/me/conversations/with/U/messages
                                           -> {"messages": the last "limit" (default all)}
    POST   /api/me/conversations/with/U/messages
                                           -> {"message": {"id": a UUID, "sender_user_id":
                                               the bearer's user id, "message_type": "text",
                                               "body", "created_at"}}
    DELETE /api/me/conversations/with/U/messages/ID -> 200
    GET    /api/me/shares/history          -> the history
    GET    /api/me/folder-shares/received  -> the received folder shares
    DELETE /api/meetings/M/shares/U        -> 200; the share of meeting M leaves the
                                               history item of contact U (404 when
                                               there is none)
"""

from __future__ import annotations

import datetime
import urllib.parse
import uuid


def register(stub) -> None:
    def user_of(request, state):
        token = stub._bearer(request)
        with state.store_lock:
            users = state.store.get("page", {}).get("users", {})
            return users.get(token) if token is not None else None

    def held(state) -> dict:
        return state.store.setdefault("shares", {"conversations": [], "history": [], "received_folders": []})

    def refused():
        return stub.json_reply(401, {"detail": "Not authenticated"})

    def conversation_of(state, contact_id: str) -> dict:
        conversations = held(state)["conversations"]
        found = next((c for c in conversations if str(c.get("contact_user_id")) == contact_id), None)
        if found is None:
            found = {"contact_user_id": contact_id, "messages": []}
            conversations.append(found)
        found.setdefault("messages", [])
        return found

    @stub.default_route("POST", "/__shares/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["shares"] = {
                "conversations": [c for c in value.get("conversations", []) if isinstance(c, dict)],
                "history": list(value.get("history", [])),
                "received_folders": list(value.get("received_folders", [])),
            }
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("POST", "/__shares/message")
    def add_message(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            conversation_of(state, str(value.get("contact_user_id")))["messages"].append(dict(value.get("message", {})))
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("GET", "/api/me/conversations")
    def inbox(request, state):
        if user_of(request, state) is None:
            return refused()
        with state.store_lock:
            listed = []
            for c in held(state)["conversations"]:
                entry = {k: v for k, v in c.items() if k != "messages"}
                messages = c.get("messages", [])
                if messages and "last_message_at" not in entry:
                    entry["last_message_at"] = messages[-1].get("created_at")
                listed.append(entry)
        return stub.json_reply(200, {"conversations": listed})

    @stub.default_route("*", "/api/me/conversations/with/*")
    def messages(request, state):
        user = user_of(request, state)
        if user is None:
            return refused()
        parts = request.path.split("/")
        # /api/me/conversations/with/U/messages[/ID]
        contact_id = urllib.parse.unquote(parts[5]) if len(parts) > 5 else ""
        with state.store_lock:
            conversation = conversation_of(state, contact_id)
            listed = conversation["messages"]
            if request.method == "GET" and len(parts) == 7:
                limit = dict(request.query_params).get("limit")
                shown = listed[-int(limit):] if limit else listed
                return stub.json_reply(200, {"messages": list(shown)})
            if request.method == "POST" and len(parts) == 7:
                body = request.body_json if isinstance(request.body_json, dict) else {}
                message = {
                    "id": str(uuid.uuid4()),
                    "conversation_id": f"conv-{contact_id}",
                    "sender_user_id": str(user.get("id")),
                    "message_type": "text",
                    "body": body.get("body"),
                    "created_at": datetime.datetime.now(datetime.timezone.utc).isoformat(),
                }
                listed.append(message)
                return stub.json_reply(200, {"message": message})
            if request.method == "DELETE" and len(parts) == 8:
                conversation["messages"] = [m for m in listed if str(m.get("id")) != parts[7]]
                return stub.json_reply(200, {"ok": True})
        return stub.json_reply(404, {"detail": "Not Found"})

    @stub.default_route("GET", "/api/me/shares/history")
    def history(request, state):
        if user_of(request, state) is None:
            return refused()
        with state.store_lock:
            return stub.json_reply(200, list(held(state)["history"]))

    @stub.default_route("GET", "/api/me/folder-shares/received")
    def received(request, state):
        if user_of(request, state) is None:
            return refused()
        with state.store_lock:
            return stub.json_reply(200, list(held(state)["received_folders"]))

    @stub.default_route("DELETE", "/api/meetings/*/shares/*")
    def revoke(request, state):
        if user_of(request, state) is None:
            return refused()
        parts = [urllib.parse.unquote(p) for p in request.path.split("/")]
        # /api/meetings/M/shares/U
        if len(parts) != 6:
            return stub.json_reply(404, {"detail": "Not Found"})
        meeting_id, contact_id = parts[3], parts[5]
        with state.store_lock:
            for item in held(state)["history"]:
                if str(item.get("contact_user_id", item.get("id"))) != contact_id:
                    continue
                shares = item.get("shares", [])
                kept = [s for s in shares if str(s.get("meeting_id")) != meeting_id]
                if len(kept) != len(shares):
                    item["shares"] = kept
                    return stub.json_reply(200, {"ok": True})
        return stub.json_reply(404, {"detail": "Not Found"})
