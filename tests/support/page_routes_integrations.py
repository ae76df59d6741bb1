"""The backend routes of the back office's webhooks, API keys and feedback
tabs, for backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes.py \
                        --routes tests/support/page_routes_integrations.py

Administrators only (401 without a known bearer, 403 otherwise, as
page_routes_admin.py does). The users themselves are page_routes_admin.py's.

State (JSON, replaced whole by POST /__integrations/state):
    {"secret": "<the signing secret of the next webhook made>",
     "clear_key": "<the next key made or regenerated, in full>",
     "webhooks": [...], "keys": [...], "tiers": [...], "feedbacks": [...]}

Routes:
    POST   /__integrations/state           -> 200; the state above
    GET    /admin/feedback                  -> {"feedbacks"}
    GET    /admin/webhooks                  -> {"webhooks"}
    GET    /admin/webhooks/events           -> {"events": the three known names}
    POST   /admin/users/<id>/webhooks       -> {"secret"}; the webhook joins the list
    GET    /admin/api-keys/tiers            -> {"tiers"}
    GET    /admin/api-keys/metrics/global   -> the figures of nothing used
    GET    /admin/api-keys                  -> {"keys"}
    GET    /admin/users/<id>/api-keys       -> {"keys": that user's}
    POST   /admin/users/<id>/api-keys       -> {"clear_key"}; the key joins the list
    POST   /admin/api-keys/<id>/rotate      -> {"clear_key"}
"""

from __future__ import annotations

import copy
import urllib.parse

from page_accounts import admin_route

EVENTS = ["meeting.transcribed", "meeting.summarized", "meeting.failed"]


def register(stub) -> None:
    def state_of(state) -> dict:
        return state.store.setdefault("integrations", {"webhooks": [], "keys": [], "tiers": [], "feedbacks": []})

    route = admin_route(stub, state_of)

    def body_of(request) -> dict:
        return request.body_json if isinstance(request.body_json, dict) else {}

    def user_of(request) -> str:
        return urllib.parse.unquote(request.path.split("/")[3])

    @stub.default_route("POST", "/__integrations/state")
    def set_state(request, state):
        with state.store_lock:
            state.store["integrations"] = {"webhooks": [], "keys": [], "tiers": [], "feedbacks": [], **copy.deepcopy(body_of(request))}
        return stub.json_reply(200, {"ok": True})

    @route("GET", "/admin/feedback")
    def feedback(request, state, held):
        return stub.json_reply(200, {"feedbacks": copy.deepcopy(held["feedbacks"])})

    @route("GET", "/admin/webhooks")
    def webhooks(request, state, held):
        return stub.json_reply(200, {"webhooks": copy.deepcopy(held["webhooks"])})

    @route("GET", "/admin/webhooks/events")
    def events(request, state, held):
        return stub.json_reply(200, {"events": EVENTS})

    @route("POST", "/admin/users/*/webhooks")
    def create_webhook(request, state, held):
        body = body_of(request)
        held["webhooks"].append({"id": f"w{len(held['webhooks']) + 1}", "name": body.get("name"), "user_id": user_of(request),
                                 "url": body.get("url"), "events": body.get("events", []), "is_active": True,
                                 "failure_count": 0, "last_success_at": None})
        return stub.json_reply(200, {"secret": held.get("secret", "whsec_stand_in")})

    @route("GET", "/admin/api-keys/tiers")
    def tiers(request, state, held):
        return stub.json_reply(200, {"tiers": copy.deepcopy(held["tiers"])})

    @route("GET", "/admin/api-keys/metrics/global")
    def metrics(request, state, held):
        return stub.json_reply(200, {"totals": {"total_active_keys": len(held["keys"]), "total_requests": 0, "total_errors": 0,
                                                "total_meetings_created": 0, "total_audio_minutes": 0, "total_bytes_out": 0},
                                     "daily": [], "by_tier": [], "top_keys": []})

    @route("GET", "/admin/api-keys")
    def keys(request, state, held):
        return stub.json_reply(200, {"keys": copy.deepcopy(held["keys"])})

    @route("GET", "/admin/users/*/api-keys")
    def user_keys(request, state, held):
        owner = user_of(request)
        return stub.json_reply(200, {"keys": [copy.deepcopy(key) for key in held["keys"] if str(key.get("user_id")) == owner]})

    @route("POST", "/admin/users/*/api-keys")
    def create_key(request, state, held):
        body = body_of(request)
        held["keys"].append({"id": f"k{len(held['keys']) + 1}", "user_id": user_of(request), "name": body.get("name"),
                             "tier": body.get("tier"), "capabilities": body.get("capabilities", []), "key_prefix": "vk_new",
                             "expires_at": None, "revoked_at": None})
        return stub.json_reply(200, {"clear_key": held.get("clear_key", "vk_stand_in_key")})

    @route("POST", "/admin/api-keys/*/rotate")
    def rotate(request, state, held):
        return stub.json_reply(200, {"clear_key": held.get("clear_key", "vk_stand_in_key")})
