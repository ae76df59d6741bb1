"""The backend routes of the page's profile tests, for backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes.py \
                        --routes tests/support/page_routes_profile.py

The users themselves (bearer tokens, /auth/me) are page_routes.py's; this
module keeps each user's account, share id and contacts (the meetings are
page_routes_meetings.py's).

State (JSON, replaced whole by POST /__profile/state):
    {"accounts": {"<bearer token>": {"profile": {"id": "u1", "email": "...",
                                                 "full_name": "...", ...},
                                     "share_id": "ABC123",
                                     "contacts": [{"contact_user_id": ...}, ...]}, ...}}

Routes (401 {"detail": "Not authenticated"} for a bearer without an account):
    POST   /__profile/state         -> 200; the state above
    GET    /profile/me              -> the account's profile; for a user of
                                       page_routes.py without an account, its
                                       id and e-mail
    PUT    /profile/update          -> the profile with full_name, avatar_variant,
                                       persona and platform_choice of the body laid over
    POST   /profile/upload-picture  -> the profile, its profile_picture_url now
                                       "/media/<id>.png" (the part "file" is kept);
                                       400 without a file part
    GET    /media/<name>            -> the bytes last uploaded under that name
                                       (image/png), 404 else; with
                                       Access-Control-Allow-Credentials, since
                                       the image cache asks with credentials
    GET    /api/me/share-id         -> {"share_id"}
    GET    /api/me/contacts         -> the account's contacts
    POST   /api/me/contacts         -> {"share_id"}: 201 and the contact added
                                       (the other account's profile); 400
                                       "You cannot add yourself as a contact" for
                                       one's own id, 404 "User not found with this
                                       share ID", 409 "Contact already in your list"
    DELETE /api/me/contacts/<id>    -> 200, or 404 "Contact non trouvé"
"""

from __future__ import annotations

import copy

UPDATABLE = ("full_name", "avatar_variant", "persona", "platform_choice")


def register(stub) -> None:
    def accounts_of(state) -> dict:
        return state.store.setdefault("profile", {"accounts": {}, "media": {}})["accounts"]

    def media_of(state) -> dict:
        return state.store.setdefault("profile", {"accounts": {}, "media": {}})["media"]

    def signed_out():
        return stub.json_reply(401, {"detail": "Not authenticated"})

    def with_account(handler):
        """Runs handler(request, state, account) under the store's lock for a known bearer."""
        def route(request, state):
            token = stub._bearer(request)
            with state.store_lock:
                account = accounts_of(state).get(token) if token else None
                if account is None:
                    return signed_out()
                return handler(request, state, account)
        return route

    def route(method, path):
        def register_route(handler):
            stub.default_route(method, path)(with_account(handler))
            return handler
        return register_route

    @stub.default_route("POST", "/__profile/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["profile"] = {"accounts": copy.deepcopy(value.get("accounts", {})), "media": {}}
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("GET", "/profile/me")
    def profile_me(request, state):
        token = stub._bearer(request)
        with state.store_lock:
            account = accounts_of(state).get(token) if token else None
            if account is not None:
                return stub.json_reply(200, account["profile"])
            # A signed-in user of page_routes.py without an account here
            # has the plain profile of that user.
            user = state.store.get("page", {}).get("users", {}).get(token) if token else None
        if user is None:
            return signed_out()
        return stub.json_reply(200, {"id": user.get("id"), "email": user.get("email")})

    @route("PUT", "/profile/update")
    def profile_update(request, state, account):
        body = request.body_json if isinstance(request.body_json, dict) else {}
        for field in UPDATABLE:
            if field in body:
                account["profile"][field] = body[field]
        return stub.json_reply(200, account["profile"])

    @route("POST", "/profile/upload-picture")
    def upload_picture(request, state, account):
        data = stub._file_part_bytes(request, "file")
        if data is None:
            return stub.json_reply(400, {"detail": "No file"})
        name = f"{account['profile'].get('id', 'user')}.png"
        media_of(state)[name] = data
        account["profile"]["profile_picture_url"] = f"/media/{name}"
        return stub.json_reply(200, account["profile"])

    @stub.default_route("GET", "/media/*")
    def media(request, state):
        with state.store_lock:
            data = media_of(state).get(request.path[len("/media/"):])
        if data is None:
            return stub.json_reply(404, {"detail": "Not Found"})
        return stub.Reply(status=200, body=data, headers={"Content-Type": "image/png"})

    @route("GET", "/api/me/share-id")
    def share_id(request, state, account):
        return stub.json_reply(200, {"share_id": account.get("share_id")})

    @route("GET", "/api/me/contacts")
    def contacts(request, state, account):
        return stub.json_reply(200, account.get("contacts", []))

    @route("POST", "/api/me/contacts")
    def add_contact(request, state, account):
        body = request.body_json if isinstance(request.body_json, dict) else {}
        wanted = body.get("share_id")
        if wanted == account.get("share_id"):
            return stub.json_reply(400, {"detail": "You cannot add yourself as a contact"})
        other = next((a for a in accounts_of(state).values() if a.get("share_id") == wanted), None)
        if other is None:
            return stub.json_reply(404, {"detail": "User not found with this share ID"})
        held = account.setdefault("contacts", [])
        user_id = other["profile"].get("id")
        if any(c.get("contact_user_id") == user_id for c in held):
            return stub.json_reply(409, {"detail": "Contact already in your list"})
        contact = {"id": f"c-{user_id}", "contact_user_id": user_id,
                   "contact_name": other["profile"].get("full_name"),
                   "contact_email": other["profile"].get("email"),
                   "contact_profile_picture": other["profile"].get("profile_picture_url"),
                   "contact_avatar_variant": other["profile"].get("avatar_variant")}
        held.append(contact)
        return stub.json_reply(201, contact)

    @route("DELETE", "/api/me/contacts/*")
    def delete_contact(request, state, account):
        user_id = request.path[len("/api/me/contacts/"):]
        held = account.setdefault("contacts", [])
        kept = [c for c in held if str(c.get("contact_user_id")) != user_id]
        if len(kept) == len(held):
            return stub.json_reply(404, {"detail": "Contact non trouvé"})
        account["contacts"] = kept
        return stub.json_reply(200, {"ok": True})

    def credentials(request, reply) -> None:
        # The image cache asks for pictures with credentials.
        if request.path.startswith("/media/") and "Access-Control-Allow-Origin" in reply.headers:
            reply.headers["Access-Control-Allow-Credentials"] = "true"

    stub.REPLY_HOOKS.append(credentials)
