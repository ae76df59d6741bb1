#!/usr/bin/python3
"""Smoke test of the organisation routes and the share revocation for the
backend stand-in (tests/support/page_routes_orgs.py, page_routes_shares.py):
the bearer checked, an unknown organisation not found, the members and
meetings as set, the group messages read with their limit, sent, marked read
and deleted once, a meeting shared with an organisation joining its meetings,
and a revoked share leaving the history. Exits 0 when all holds."""

from __future__ import annotations

import sys

from stand_in_smoke import bearer_call, check, report, stand_in


call = bearer_call("t-user")


def main() -> int:
    with stand_in("page_routes.py", "page_routes_meetings.py", "page_routes_orgs.py", "page_routes_shares.py", prefix="page-routes-orgs-") as (port, _):
        call(port, "POST", "/__page/state", {"users": {"t-user": {"id": 1, "email": "marie@example.fr"}}}, None)
        call(port, "POST", "/__page/meetings", {"meetings": [{"id": "m-1", "title": "Comité"}]}, None)
        call(port, "POST", "/__orgs/state", {
            "organizations": [{"id": "o1", "name": "Acme"}],
            "members": {"o1": [{"id": "mb1", "user_id": "u2", "role": "owner"}]},
            "meetings": {"o1": []},
            "messages": {"o1": [{"id": f"g{n}", "body": f"message {n}"} for n in range(3)]}}, None)

        for token in (None, "t-nobody"):
            status, _ = call(port, "GET", "/api/me/organizations", token=token)
            check(status == 401, f"the organisations need a known bearer ({token}): {status}")
        check(call(port, "GET", "/api/me/organizations") == (200, [{"id": "o1", "name": "Acme"}]), "the organisations")
        check(call(port, "GET", "/api/organizations/o9/members")[0] == 404, "an unknown organisation")
        check(call(port, "GET", "/api/organizations/o1/members")[1] == [{"id": "mb1", "user_id": "u2", "role": "owner"}],
              "the members")
        _, read = call(port, "GET", "/api/organizations/o1/conversation/messages?limit=2")
        check([m["id"] for m in read["messages"]] == ["g1", "g2"] and read["conversation_id"] == "conv-o1",
              f"the last two messages: {read}")
        status, sent = call(port, "POST", "/api/organizations/o1/conversation/messages", {"body": "Bonjour"})
        message = (sent or {}).get("message", {})
        check(status == 200 and message.get("sender_user_id") == "1" and message.get("body") == "Bonjour",
              f"a message sent: {sent}")
        check(call(port, "POST", "/api/organizations/o1/conversation/read", {})[0] == 200, "marked read")
        check(call(port, "DELETE", "/api/organizations/o1/conversation/messages/g0")[0] == 200, "a deletion")
        check(call(port, "DELETE", "/api/organizations/o1/conversation/messages/g0")[0] == 404, "deleted once")
        permissions = {"can_view": True, "can_export": False, "include_transcript": False}
        status, _ = call(port, "POST", "/api/meetings/m-1/share-organization", {"organization_id": "o1", "permissions": permissions})
        _, meetings = call(port, "GET", "/api/organizations/o1/meetings")
        check(status == 200 and len(meetings) == 1 and meetings[0]["meeting_id"] == "m-1"
              and meetings[0]["meeting_title"] == "Comité" and meetings[0]["permissions"] == permissions
              and meetings[0]["shared_by"] == "1", f"a meeting shared with the organisation: {meetings}")

        call(port, "POST", "/__shares/state", {"history": [
            {"contact_user_id": "u-paul", "shares": [{"meeting_id": "m-1", "share_id": "s1"}]}]}, None)
        check(call(port, "DELETE", "/api/meetings/m-1/shares/u-paul", token=None)[0] == 401, "a revocation needs a bearer")
        check(call(port, "DELETE", "/api/meetings/m-1/shares/u-paul")[0] == 200, "a revocation")
        _, history = call(port, "GET", "/api/me/shares/history")
        check(history == [{"contact_user_id": "u-paul", "shares": []}], f"the share left the history: {history}")
        check(call(port, "DELETE", "/api/meetings/m-1/shares/u-paul")[0] == 404, "revoked once")
    return report("page routes orgs smoke")


if __name__ == "__main__":
    sys.exit(main())
