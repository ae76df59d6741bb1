"""The backend routes of the support tickets, for backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes.py \
                        --routes tests/support/page_routes_support.py

The support side ("/admin/support-tickets...") answers administrators only
(401 without a known bearer, 403 otherwise, as page_routes_admin.py does).

State (JSON, replaced whole by POST /__support/state):
    {"tickets": [{"id": .., "title": .., "status": .., "organization_id": ..,
                  "organization_name": .., "created_by_name": ..,
                  "super_has_unread": .., "org_has_unread": ..,
                  "messages": [{"id", "author_role", "author_name",
                                "author_email", "body", "created_at"}, ...]},
                 ...]}

Routes:
    POST  /__support/state                      -> 200; the state above
    GET   /admin/support-tickets?unread_only=true
                                                -> {"tickets": without their
                                                   messages, with the last one's
                                                   preview and time; only those
                                                   unread for support with
                                                   unread_only, "unread_count"}
    GET   /admin/support-tickets/<id>           -> the ticket with its messages;
                                                   it is read by support from then
    POST  /admin/support-tickets/<id>/messages  -> {"message": the new message,
                                                   by "super_admin"}, added
    PATCH /admin/support-tickets/<id>/status    -> {"ok": true}, the status set
    404 {"detail": "Ticket introuvable"} for an unknown id.
"""

from __future__ import annotations

import copy
import datetime
import urllib.parse

from page_accounts import admin_route


def register(stub) -> None:
    def support_of(state) -> dict:
        return state.store.setdefault("support", {"tickets": [], "sent": 0})

    route = admin_route(stub, support_of)

    def ticket_of(request, support) -> dict | None:
        wanted = urllib.parse.unquote(request.path.split("/")[3])
        return next((ticket for ticket in support["tickets"] if str(ticket.get("id")) == wanted), None)

    def missing():
        return stub.json_reply(404, {"detail": "Ticket introuvable"})

    def summary(ticket: dict) -> dict:
        listed = {key: value for key, value in ticket.items() if key != "messages"}
        messages = ticket.get("messages", [])
        if messages:
            listed["last_message_preview"] = messages[-1].get("body", "")[:120]
            listed["last_message_at"] = messages[-1].get("created_at")
        return copy.deepcopy(listed)

    @stub.default_route("POST", "/__support/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        with state.store_lock:
            state.store["support"] = {"tickets": copy.deepcopy(value.get("tickets", [])), "sent": 0}
        return stub.json_reply(200, {"ok": True})

    @route("GET", "/admin/support-tickets")
    def listing(request, state, support):
        query = dict(urllib.parse.parse_qsl(request.query))
        tickets = support["tickets"]
        unread = [ticket for ticket in tickets if ticket.get("super_has_unread") is True]
        shown = unread if query.get("unread_only") == "true" else tickets
        return stub.json_reply(200, {"tickets": [summary(ticket) for ticket in shown], "unread_count": len(unread)})

    @route("GET", "/admin/support-tickets/*")
    def detail(request, state, support):
        ticket = ticket_of(request, support)
        if ticket is None:
            return missing()
        ticket["super_has_unread"] = False
        return stub.json_reply(200, copy.deepcopy(ticket))

    @route("POST", "/admin/support-tickets/*/messages")
    def reply(request, state, support):
        ticket = ticket_of(request, support)
        if ticket is None:
            return missing()
        body = request.body_json if isinstance(request.body_json, dict) else {}
        support["sent"] += 1
        message = {"id": f"support-{support['sent']}", "ticket_id": ticket["id"], "author_role": "super_admin",
                   "author_name": None, "author_email": None, "body": str(body.get("body", "")),
                   "created_at": datetime.datetime.now(datetime.timezone.utc).isoformat()}
        ticket.setdefault("messages", []).append(message)
        ticket["org_has_unread"] = True
        return stub.json_reply(200, {"message": copy.deepcopy(message)})

    @route("PATCH", "/admin/support-tickets/*/status")
    def status(request, state, support):
        ticket = ticket_of(request, support)
        if ticket is None:
            return missing()
        body = request.body_json if isinstance(request.body_json, dict) else {}
        ticket["status"] = body.get("status")
        return stub.json_reply(200, {"ok": True})
