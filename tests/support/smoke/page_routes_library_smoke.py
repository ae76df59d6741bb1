#!/usr/bin/python3
"""Smoke test of the library area's routes for the backend stand-in
(tests/support/page_routes_library.py): the bearer checked, the own words
kept as sent, the organisation's words with their count, the templates'
list, creation, change, logo and deletion, and the contact form open to
anyone. Exits 0 when all holds."""

from __future__ import annotations

import sys

from stand_in_smoke import bearer_call, check, report, stand_in


call = bearer_call("t-user")


def main() -> int:
    with stand_in("page_routes.py", "page_routes_library.py", prefix="page-routes-library-") as (port, _):
        call(port, "POST", "/__page/state", {"users": {"t-user": {"id": 1, "email": "marie@example.fr"}}}, None)
        call(port, "POST", "/__library/state", {"words": ["NDA"], "org_words": ["EBITDA", "KPI"],
                                                "templates": [{"id": "sys", "name": "Standard", "is_system": True}],
                                                "default_template_id": "sys"}, None)

        for token in (None, "t-nobody"):
            status, _ = call(port, "GET", "/profile/context-bias-words", token=token)
            check(status == 401, f"the own words need a known bearer ({token}): {status}")
        check(call(port, "GET", "/profile/context-bias-words") == (200, {"words": ["NDA"]}), "the own words")
        check(call(port, "GET", "/profile/context-bias-words/org")
              == (200, {"words": ["EBITDA", "KPI"], "count": 2, "read_only": True}), "the organisation's words")
        check(call(port, "PUT", "/profile/context-bias-words", {"words": ["NDA", "RGPD"]})[0] == 200, "a save")
        check(call(port, "GET", "/profile/context-bias-words")[1] == {"words": ["NDA", "RGPD"]}, "kept as sent")
        check(call(port, "PUT", "/profile/context-bias-words", {"words": "NDA"})[0] == 422, "a list is required")

        status, made = call(port, "POST", "/api/templates/", {"name": "Comité", "content": "Résumez."})
        check(status == 200 and made["id"] == "tpl-1" and made["is_system"] is False, f"a creation: {made}")
        status, changed = call(port, "PUT", "/api/templates/tpl-1", {"logo_url": "/x.png"})
        check(status == 200 and changed["logo_url"] == "/x.png", f"a change: {changed}")
        check(call(port, "PUT", "/api/templates/gone", {})[0] == 404, "an unknown template is not found")
        check(call(port, "POST", "/api/templates/tpl-1/upload-logo")[1] == {"logo_url": "/static/logos/tpl-1.png"},
              "a logo upload")
        _, listed = call(port, "GET", "/api/templates/")
        check([t["id"] for t in listed["templates"]] == ["sys", "tpl-1"] and listed["default_template_id"] == "sys",
              f"the list: {listed}")
        check(call(port, "DELETE", "/api/templates/tpl-1") == (204, None), "a deletion")
        check(call(port, "DELETE", "/api/templates/tpl-1")[0] == 404, "deleted once")
        check(call(port, "POST", "/api/contact/send", {"name": "Marie"}, None) == (200, {"success": True}),
              "the contact form needs no bearer")
    return report("page routes library smoke")


if __name__ == "__main__":
    sys.exit(main())
