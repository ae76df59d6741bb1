#!/usr/bin/python3
"""Smoke test of the organisation folders, templates and dictionary routes
for the backend stand-in (tests/support/page_routes_org_library.py): the
organisation checks shared with page_routes_org_admin.py, the folders of an
organisation with or without its descendants', creation, edit and deletion
on the folder's own organisation, the shares of an organisation folder
(any other folder's left to the user's folder routes), templates offered
and withdrawn, and a word added twice kept once. Exits 0 when all holds."""

from __future__ import annotations

import sys

from stand_in_smoke import bearer_call, check, report, stand_in


call = bearer_call("t-admin")


def main() -> int:
    with stand_in("page_routes.py", "page_routes_folders.py", "page_routes_org_admin.py", "page_routes_org_library.py", prefix="page-routes-org-library-") as (port, folder):
        scope = {"is_super_admin": False, "org_ids": ["root"], "entry_org_id": None}
        call(port, "POST", "/__page/state", {"users": {
            "t-admin": {"id": 1, "email": "a@example.fr", "full_name": "Ana", "admin_scope": scope},
            "t-other": {"id": 2, "email": "b@example.fr", "admin_scope": {**scope, "org_ids": ["elsewhere"]}}}}, None)
        call(port, "POST", "/__org_admin/state", {"organizations": [
            {"id": "root", "name": "Groupe"}, {"id": "sub", "name": "Filiale", "parent_organization_id": "root"}]}, None)
        call(port, "POST", "/__folders/state", {"folders": [{"id": "mine", "name": "Perso"}], "shares": {"mine": [{"shared_with_user_id": "x"}]}}, None)
        call(port, "POST", "/__org_library/state", {
            "folders": [{"id": "f1", "organization_id": "root", "name": "Projets", "meeting_count": 2},
                        {"id": "f2", "organization_id": "sub", "name": "Ventes"}],
            "shares": {"f1": [{"shared_with_user_id": "u1", "role": "reader", "is_active": False}]},
            "templates": {"root": [{"id": "t1", "name": "Compte rendu", "is_assigned": False}]},
            "dictionary": {"root": [{"id": "w0", "word": "ACME"}]}}, None)

        check(call(port, "GET", "/api/org/root/folders", token=None)[0] == 401, "a bearer is needed")
        check(call(port, "GET", "/api/org/root/folders", token="t-other")[0] == 403, "a scope not covering it: 403")
        _, own = call(port, "GET", "/api/org/root/folders")
        check([f["id"] for f in own["folders"]] == ["f1"] and own["folders"][0]["organization_name"] == "Groupe", f"its folders: {own}")
        _, all_ = call(port, "GET", "/api/org/root/folders?include_descendants=true")
        check([(f["id"], f["organization_name"]) for f in all_["folders"]] == [("f1", "Groupe"), ("f2", "Filiale")], f"with the descendants': {all_}")
        status, made = call(port, "POST", "/api/org/root/folders", {"name": "Nouveau", "description": None, "color": "#10b981", "icon": "star", "member_access": {"u1": "admin"}})
        check(status == 200 and made["id"] == "of-1" and made["organization_id"] == "root" and made["member_access"] == {"u1": "admin"}, f"creation: {made}")
        check(call(port, "PATCH", "/api/org/root/folders/f2", {"name": "x"})[0] == 404, "an edit goes to the folder's own organisation")
        check(call(port, "PATCH", "/api/org/sub/folders/f2", {"name": "Ventes Sud"}, token="t-other")[0] == 403, "an edit needs the scope")
        status, _ = call(port, "PATCH", "/api/org/root/folders/f1", {"name": "Projets 2027"})
        check(status == 200 and call(port, "GET", "/api/org/root/folders")[1]["folders"][0]["name"] == "Projets 2027", "an edit")
        check(call(port, "DELETE", "/api/org/root/folders/of-1")[0] == 200
              and [f["id"] for f in call(port, "GET", "/api/org/root/folders")[1]["folders"]] == ["f1"], "a deletion")
        check(call(port, "GET", "/api/folders/f1/shares")[1] == [{"shared_with_user_id": "u1", "role": "reader", "is_active": False}], "an organisation folder's shares")
        check(call(port, "GET", "/api/folders/mine/shares")[1] == [{"shared_with_user_id": "x"}], "a user folder's shares from its own routes")
        check(call(port, "POST", "/api/org/root/templates", {"template_id": "t1"})[0] == 200
              and call(port, "GET", "/api/org/root/templates")[1]["templates"][0]["is_assigned"] is True, "a template offered")
        check(call(port, "DELETE", "/api/org/root/templates/t1")[0] == 200
              and call(port, "GET", "/api/org/root/templates")[1]["templates"][0]["is_assigned"] is False, "a template withdrawn")
        check(call(port, "POST", "/api/org/root/templates", {"template_id": "nope"})[0] == 404, "an unknown template")
        _, again = call(port, "POST", "/api/org/root/dictionary", {"word": " acme "})
        check(again["id"] == "w0", f"a word already there comes back as it is: {again}")
        _, added = call(port, "POST", "/api/org/root/dictionary", {"word": "RGPD"})
        check(added == {"id": "w-1", "word": "RGPD", "created_by_email": "a@example.fr", "created_by_name": "Ana"}, f"a new word: {added}")
        check(call(port, "POST", "/api/org/root/dictionary", {"word": "x" * 121})[0] == 422, "a word over 120 characters")
        check([e["id"] for e in call(port, "GET", "/api/org/root/dictionary")[1]["entries"]] == ["w-1", "w0"], "the words, the new first")
        check(call(port, "DELETE", "/api/org/root/dictionary/w0")[0] == 200
              and call(port, "DELETE", "/api/org/root/dictionary/w0")[0] == 404, "a word deleted once")
    return report("page routes org library smoke")


if __name__ == "__main__":
    sys.exit(main())
