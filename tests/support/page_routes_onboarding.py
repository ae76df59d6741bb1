"""The backend's onboarding routes for the page's tests, for backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes.py \\
                        --routes tests/support/page_routes_onboarding.py

Every route but the control ones wants the bearer of a signed-in user
(page_routes.py's users, or an account of page_routes_profile.py): 401
{"detail": "Not authenticated"} otherwise.

State (JSON, replaced whole by POST /__onboarding/state):
    {"completed": true}   (true unless a test says otherwise, so that the
                           questionnaire opens only where a test asks for it)

Routes:
    POST /__onboarding/state              -> 200; the state above
    GET  /__onboarding/saved              -> {"saved": [the questionnaire bodies put]}
    GET  /profile/onboarding-status       -> {"onboarding_completed": the state's "completed"}
    PUT  /profile/onboarding-questionnaire-> the body kept, "completed" turned true;
                                             answers {"id", "persona"}

Refusals are scripted with /__stub/script as usual.
"""

from __future__ import annotations

import copy


def register(stub) -> None:
    def held(state) -> dict:
        return state.store.setdefault("onboarding", {"completed": True, "saved": []})

    def user_of(request, state):
        token = stub._bearer(request)
        if token is None:
            return None
        with state.store_lock:
            account = state.store.get("profile", {}).get("accounts", {}).get(token)
            if account is not None:
                return account.get("profile", {})
            return state.store.get("page", {}).get("users", {}).get(token)

    def signed_out():
        return stub.json_reply(401, {"detail": "Not authenticated"})

    @stub.default_route("POST", "/__onboarding/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["onboarding"] = {"completed": value.get("completed", True) is True, "saved": []}
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("GET", "/__onboarding/saved")
    def saved(request, state):
        with state.store_lock:
            return stub.json_reply(200, {"saved": copy.deepcopy(held(state)["saved"])})

    @stub.default_route("GET", "/profile/onboarding-status")
    def status(request, state):
        if user_of(request, state) is None:
            return signed_out()
        with state.store_lock:
            return stub.json_reply(200, {"onboarding_completed": held(state)["completed"]})

    @stub.default_route("PUT", "/profile/onboarding-questionnaire")
    def save(request, state):
        user = user_of(request, state)
        if user is None:
            return signed_out()
        body = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            kept = held(state)
            kept["saved"].append(copy.deepcopy(body))
            kept["completed"] = True
        return stub.json_reply(200, {"id": user.get("id"), "persona": body.get("persona")})
