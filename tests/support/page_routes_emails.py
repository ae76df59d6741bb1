"""The backend routes of the back office's onboarding e-mails, for
backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes.py \
                        --routes tests/support/page_routes_emails.py

Administrators only (401 without a known bearer, 403 otherwise, as
page_routes_admin.py does).

State (JSON, replaced whole by POST /__emails/state):
    {"automations": [...], "stats": [...], "recent": [...],
     "previews": {"<template id>": {"subject": .., "html_content": ..}},
     "candidates": [...],
     "templates": [{"id", "name", "description", "subject", "html_content",
                    "text_content"}, ...],
     "filtered": [{"id", "email", "full_name", "onboarding_status"}, ...],
     "organizations": [{"id", "name"}, ...]}

Routes:
    POST /__emails/state                               -> 200; the state above
    GET  /admin/onboarding/emails/automations          -> {"automations"}
    GET  /admin/onboarding/emails/sequence/stats       -> {"stats", "recent"}
    PUT  /admin/onboarding/emails/sequence/<code>/enabled
    PUT  /admin/onboarding/emails/sequence/<code>/delay -> {"ok": true}, the automation changed
    POST /admin/email-templates/<id>/preview           -> that preview, else 404
    POST /admin/onboarding/emails/trigger-scan?dry_run -> dry run: {"candidates",
                                                          "candidates_count"}; else
                                                          {"task_id": "a1b2c3d4e5f6"}
    GET  /admin/email-templates?active_only=true       -> {"templates"}
    GET  /admin/email-templates/<id>                   -> {"template"}, else 404
    PUT  /admin/email-templates/<id>                   -> {"ok": true}, the template replaced
    POST /admin/email-templates/preview-draft          -> {"subject", "html_content"}: the
                                                          draft's, "{{prenom}}" made "Camille"
    GET  /admin/users/filtered?...                     -> {"users": "filtered"}
    POST /admin/emails/send-custom, send-with-template -> {"sent_count": the recipients}
    GET  /api/organizations                            -> {"organizations"}
"""

from __future__ import annotations

import copy
import urllib.parse

from page_accounts import admin_route


EMPTY = {"automations": [], "stats": [], "recent": [], "candidates": [], "templates": [], "filtered": [], "organizations": []}


def register(stub) -> None:
    def state_of(state) -> dict:
        return state.store.setdefault("emails", dict(EMPTY, previews={}))

    route = admin_route(stub, state_of)

    def body_of(request) -> dict:
        return request.body_json if isinstance(request.body_json, dict) else {}

    def automation_of(request, held) -> dict | None:
        code = urllib.parse.unquote(request.path.split("/")[5])
        return next((entry for entry in held["automations"] if entry.get("code") == code), None)

    @stub.default_route("POST", "/__emails/state")
    def set_state(request, state):
        with state.store_lock:
            state.store["emails"] = {**copy.deepcopy(EMPTY), "previews": {}, **copy.deepcopy(body_of(request))}
        return stub.json_reply(200, {"ok": True})

    @route("GET", "/admin/onboarding/emails/automations")
    def automations(request, state, held):
        return stub.json_reply(200, {"automations": copy.deepcopy(held["automations"])})

    @route("GET", "/admin/onboarding/emails/sequence/stats")
    def stats(request, state, held):
        return stub.json_reply(200, {"stats": copy.deepcopy(held["stats"]), "recent": copy.deepcopy(held["recent"])})

    @route("PUT", "/admin/onboarding/emails/sequence/*/enabled")
    def enabled(request, state, held):
        automation = automation_of(request, held)
        if automation is None:
            return stub.json_reply(404, {"detail": "Code inconnu"})
        automation["enabled"] = body_of(request).get("enabled") is True
        return stub.json_reply(200, {"ok": True})

    @route("PUT", "/admin/onboarding/emails/sequence/*/delay")
    def delay(request, state, held):
        automation = automation_of(request, held)
        if automation is None:
            return stub.json_reply(404, {"detail": "Code inconnu"})
        days = body_of(request).get("delay_days")
        automation.setdefault("when", {}).update({"delay_days_override": days, "delay_days_effective": days})
        return stub.json_reply(200, {"ok": True})

    @route("POST", "/admin/email-templates/*/preview")
    def preview(request, state, held):
        template = urllib.parse.unquote(request.path.split("/")[3])
        found = held["previews"].get(template)
        return stub.json_reply(200, copy.deepcopy(found)) if found else stub.json_reply(404, {"detail": "Template introuvable"})

    @route("POST", "/admin/onboarding/emails/trigger-scan")
    def scan(request, state, held):
        if dict(urllib.parse.parse_qsl(request.query)).get("dry_run") == "true":
            return stub.json_reply(200, {"candidates": copy.deepcopy(held["candidates"]), "candidates_count": len(held["candidates"])})
        return stub.json_reply(200, {"task_id": "a1b2c3d4e5f6"})

    def template_of(request, held) -> dict | None:
        wanted = urllib.parse.unquote(request.path.split("/")[3])
        return next((entry for entry in held["templates"] if str(entry.get("id")) == wanted), None)

    @route("GET", "/admin/email-templates")
    def templates(request, state, held):
        return stub.json_reply(200, {"templates": copy.deepcopy(held["templates"])})

    @route("GET", "/admin/email-templates/*")
    def template(request, state, held):
        found = template_of(request, held)
        return stub.json_reply(200, {"template": copy.deepcopy(found)}) if found else stub.json_reply(404, {"detail": "Template introuvable"})

    @route("PUT", "/admin/email-templates/*")
    def save_template(request, state, held):
        found = template_of(request, held)
        if found is None:
            return stub.json_reply(404, {"detail": "Template introuvable"})
        found.update(body_of(request))
        return stub.json_reply(200, {"ok": True})

    @route("POST", "/admin/email-templates/preview-draft")
    def preview_draft(request, state, held):
        body = body_of(request)
        fill = lambda text: str(text or "").replace("{{prenom}}", "Camille")
        return stub.json_reply(200, {"subject": fill(body.get("subject")), "html_content": fill(body.get("html_content"))})

    @route("GET", "/admin/users/filtered")
    def filtered(request, state, held):
        return stub.json_reply(200, {"users": copy.deepcopy(held["filtered"])})

    @route("POST", "/admin/emails/send-*")
    def send(request, state, held):
        return stub.json_reply(200, {"sent_count": len(body_of(request).get("recipient_emails", []))})

    def organizations(request, state):
        with state.store_lock:
            return stub.json_reply(200, {"organizations": copy.deepcopy(state_of(state)["organizations"])})

    stub.DEFAULT_ROUTES.insert(0, stub.Route("GET", "/api/organizations", organizations))
