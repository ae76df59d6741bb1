"""The backend routes of the page's library area (templates, the
dictionary, the contact form), for backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes.py \
                        --routes tests/support/page_routes_library.py

The bearer is checked against the users of page_routes.py's state.

State (JSON, replaced whole by POST /__library/state; gone on /__stub/reset):
    {"words": ["<own word>", ...],
     "org_words": ["<organisation word>", ...],
     "templates": [{"id": "...", "name": "...", ...}, ...],
     "default_template_id": "<id>" | null}

Routes:
    POST   /__library/state                 -> 200; the state above
    GET    /profile/context-bias-words      -> {"words"}
    PUT    /profile/context-bias-words      -> {"words": the list sent}; kept
    GET    /profile/context-bias-words/org  -> {"words", "count", "read_only": true}
    GET    /api/templates/                  -> {"templates", "default_template_id"}
    POST   /api/templates/                  -> the template made (id "tpl-N")
    PUT    /api/templates/{id}              -> the template changed; 404 unknown
    DELETE /api/templates/{id}              -> 204; 404 unknown
    POST   /api/templates/{id}/upload-logo  -> {"logo_url": "/static/logos/{id}.png"}
    POST   /api/contact/send                -> {"success": true}, no bearer needed

A refusal or a failure is scripted with /__stub/script as usual.
"""

from __future__ import annotations


def register(stub) -> None:
    def library(state) -> dict:
        with state.store_lock:
            return state.store.setdefault("library", {"words": [], "org_words": [], "templates": [],
                                                      "default_template_id": None, "made": 0})

    def signed_in(request, state) -> bool:
        token = stub._bearer(request)
        with state.store_lock:
            users = state.store.get("page", {}).get("users", {})
        return token is not None and token in users

    def refused():
        return stub.json_reply(401, {"detail": "Not authenticated"})

    def template_id(request) -> str:
        return request.path.removeprefix("/api/templates/").split("/")[0]

    @stub.default_route("POST", "/__library/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["library"] = {"words": list(value.get("words", [])),
                                      "org_words": list(value.get("org_words", [])),
                                      "templates": list(value.get("templates", [])),
                                      "default_template_id": value.get("default_template_id"), "made": 0}
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("GET", "/profile/context-bias-words")
    def own_words(request, state):
        if not signed_in(request, state):
            return refused()
        return stub.json_reply(200, {"words": library(state)["words"]})

    @stub.default_route("PUT", "/profile/context-bias-words")
    def save_words(request, state):
        if not signed_in(request, state):
            return refused()
        body = request.body_json if isinstance(request.body_json, dict) else {}
        words = body.get("words")
        if not isinstance(words, list) or not all(isinstance(word, str) for word in words):
            return stub.json_reply(422, {"detail": "words must be a list of texts"})
        library(state)["words"] = words
        return stub.json_reply(200, {"words": words})

    @stub.default_route("GET", "/profile/context-bias-words/org")
    def org_words(request, state):
        if not signed_in(request, state):
            return refused()
        words = library(state)["org_words"]
        return stub.json_reply(200, {"words": words, "count": len(words), "read_only": True})

    @stub.default_route("GET", "/api/templates/")
    def list_templates(request, state):
        if not signed_in(request, state):
            return refused()
        kept = library(state)
        return stub.json_reply(200, {"templates": kept["templates"], "default_template_id": kept["default_template_id"]})

    @stub.default_route("POST", "/api/templates/")
    def create_template(request, state):
        if not signed_in(request, state):
            return refused()
        kept = library(state)
        kept["made"] += 1
        body = request.body_json if isinstance(request.body_json, dict) else {}
        template = {**body, "id": f"tpl-{kept['made']}", "is_system": False, "is_default": False,
                    "created_at": "2026-01-01T00:00:00Z"}
        kept["templates"].append(template)
        return stub.json_reply(200, template)

    @stub.default_route("POST", "/api/templates/*/upload-logo")
    def upload_logo(request, state):
        if not signed_in(request, state):
            return refused()
        return stub.json_reply(200, {"logo_url": f"/static/logos/{template_id(request)}.png"})

    @stub.default_route("PUT", "/api/templates/*")
    def update_template(request, state):
        if not signed_in(request, state):
            return refused()
        body = request.body_json if isinstance(request.body_json, dict) else {}
        for template in library(state)["templates"]:
            if template.get("id") == template_id(request):
                template.update(body)
                return stub.json_reply(200, template)
        return stub.json_reply(404, {"detail": "Template not found"})

    @stub.default_route("DELETE", "/api/templates/*")
    def delete_template(request, state):
        if not signed_in(request, state):
            return refused()
        kept = library(state)
        before = len(kept["templates"])
        kept["templates"] = [t for t in kept["templates"] if t.get("id") != template_id(request)]
        if len(kept["templates"]) == before:
            return stub.json_reply(404, {"detail": "Template not found"})
        return stub.Reply(status=204)

    @stub.default_route("POST", "/api/contact/send")
    def contact(request, state):
        return stub.json_reply(200, {"success": True})
