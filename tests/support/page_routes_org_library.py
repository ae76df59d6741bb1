"""The organisation administration's folders, templates and dictionary for
the web page's tests, for backend_stub.py (with page_routes.py, whose users
they share, and page_routes_org_admin.py, whose organisations and checks
they use: a known bearer, a scope covering the organisation, an
organisation the state holds).

State (kept in the stub's store, replaced whole):
    POST /__org_library/state
        {"folders": [{"id", "organization_id", "name", "description", "color",
                      "icon", "meeting_count", "created_at"}, ...],
         "shares": {"<folder id>": [{"shared_with_user_id", "role",
                                     "is_active"}, ...]},
         "templates": {"<organisation id>": [{"id", "name", "description",
                       "is_system", "is_assigned", "assigned_by_superadmin"}]},
         "dictionary": {"<organisation id>": [{"id", "word",
                        "created_by_email", "created_by_name"}, ...]}}
        -> 200

Routes (ORG an organisation's id):
    GET    /api/org/ORG/folders[?include_descendants=true]
                                  -> {"folders": its folders (and its
                                     descendants'), each with its
                                     "organization_name"}
    POST   /api/org/ORG/folders   -> the folder made of the body, id "of-N"
    PATCH  /api/org/ORG/folders/F -> the body's keys written over it (404
                                     for a folder of another organisation)
    DELETE /api/org/ORG/folders/F -> {"ok": true}; the folder leaves the list
    GET    /api/folders/F/shares  -> an organisation folder's shares; any
                                     other folder goes to the other routes
    GET    /api/org/ORG/templates -> {"templates": its templates}
    POST   /api/org/ORG/templates -> {"template_id"}: offered (404 unknown)
    DELETE /api/org/ORG/templates/T -> withdrawn (404 unknown)
    GET    /api/org/ORG/dictionary -> {"entries": its words}
    POST   /api/org/ORG/dictionary -> {"word"} trimmed: the entry, the one
                                     already there for the same word (without
                                     case), else a new one "w-N" by the user
                                     (422 for an empty word or one over 120
                                     characters)
    DELETE /api/org/ORG/dictionary/E -> {"ok": true} (404 unknown)
"""

from __future__ import annotations

import copy
import fnmatch
import urllib.parse

from page_accounts import page_user
from page_routes_org_admin import organisation_route, tree

CREATED_AT = "2026-12-01T10:00:00Z"
FOLDER_KEYS = ("name", "description", "color", "icon", "member_access")


def register(stub) -> None:
    def held(state) -> dict:
        return state.store.setdefault("org_library", {"folders": [], "shares": {}, "templates": {}, "dictionary": {}, "made": {"folders": 0, "words": 0}})

    def body_of(request) -> dict:
        return request.body_json if isinstance(request.body_json, dict) else {}

    def last_part(request) -> str:
        return urllib.parse.unquote(request.path.rstrip("/").split("/")[-1])

    @stub.default_route("POST", "/__org_library/state")
    def set_state(request, state):
        value = body_of(request)
        with state.store_lock:
            state.store["org_library"] = {
                "folders": copy.deepcopy(value.get("folders", [])),
                "shares": copy.deepcopy(value.get("shares", {})),
                "templates": copy.deepcopy(value.get("templates", {})),
                "dictionary": copy.deepcopy(value.get("dictionary", {})),
                "made": {"folders": 0, "words": 0},
            }
        return stub.json_reply(200, {"ok": True})

    def named(folder: dict, orgs: dict) -> dict:
        owner = orgs.get(str(folder.get("organization_id")), {})
        return {**folder, "organization_name": owner.get("name", "")}

    def folders(org, orgs, request, state):
        wanted = {str(org["id"])}
        if dict(urllib.parse.parse_qsl(request.query)).get("include_descendants") == "true":
            wanted = {str(node["id"]) for node in tree(org, orgs)}
        return {"folders": [named(folder, orgs) for folder in held(state)["folders"] if str(folder.get("organization_id")) in wanted]}

    def create_folder(org, orgs, request, state):
        library = held(state)
        library["made"]["folders"] += 1
        body = body_of(request)
        made = {"id": f"of-{library['made']['folders']}", "organization_id": org["id"], "meeting_count": 0, "created_at": CREATED_AT,
                **{key: body[key] for key in FOLDER_KEYS if key in body}}
        library["folders"].append(made)
        return named(made, orgs)

    def own_folder(org, request, state):
        folder_id = last_part(request)
        return next((folder for folder in held(state)["folders"]
                     if str(folder.get("id")) == folder_id and str(folder.get("organization_id")) == str(org["id"])), None)

    def update_folder(org, orgs, request, state):
        folder = own_folder(org, request, state)
        if folder is None:
            return 404, {"detail": "Dossier non trouvé"}
        folder.update({key: value for key, value in body_of(request).items() if key in FOLDER_KEYS})
        return named(folder, orgs)

    def delete_folder(org, orgs, request, state):
        folder = own_folder(org, request, state)
        if folder is None:
            return 404, {"detail": "Dossier non trouvé"}
        held(state)["folders"].remove(folder)
        return {"ok": True}

    def templates_of(org, state) -> list:
        return held(state)["templates"].setdefault(str(org["id"]), [])

    def set_assigned(org, state, template_id: str, assigned: bool):
        template = next((t for t in templates_of(org, state) if str(t.get("id")) == template_id), None)
        if template is None:
            return 404, {"detail": "Template introuvable"}
        template["is_assigned"] = assigned
        return {"ok": True}

    def words_of(org, state) -> list:
        return held(state)["dictionary"].setdefault(str(org["id"]), [])

    def add_word(org, orgs, request, state):
        word = str(body_of(request).get("word", "")).strip()
        if not word or len(word) > 120:
            return 422, {"detail": "Mot invalide"}
        entries = words_of(org, state)
        same = next((entry for entry in entries if str(entry.get("word", "")).casefold() == word.casefold()), None)
        if same is not None:
            return same
        library = held(state)
        library["made"]["words"] += 1
        # The store's lock is held here: the user is read without page_user.
        user = state.store.get("page", {}).get("users", {}).get(stub._bearer(request)) or {}
        entry = {"id": f"w-{library['made']['words']}", "word": word, "created_by_email": user.get("email"), "created_by_name": user.get("full_name")}
        entries.insert(0, entry)
        return entry

    def delete_word(org, orgs, request, state):
        entries = words_of(org, state)
        entry = next((e for e in entries if str(e.get("id")) == last_part(request)), None)
        if entry is None:
            return 404, {"detail": "Mot introuvable"}
        entries.remove(entry)
        return {"ok": True}

    organisation_route(stub, "folders", folders)
    organisation_route(stub, "folders", create_folder, "POST")
    organisation_route(stub, "folders/*", update_folder, "PATCH")
    organisation_route(stub, "folders/*", delete_folder, "DELETE")
    organisation_route(stub, "templates", lambda org, orgs, request, state: {"templates": templates_of(org, state)})
    organisation_route(stub, "templates", lambda org, orgs, request, state: set_assigned(org, state, str(body_of(request).get("template_id")), True), "POST")
    organisation_route(stub, "templates/*", lambda org, orgs, request, state: set_assigned(org, state, last_part(request), False), "DELETE")
    organisation_route(stub, "dictionary", lambda org, orgs, request, state: {"entries": words_of(org, state)})
    organisation_route(stub, "dictionary", add_word, "POST")
    organisation_route(stub, "dictionary/*", delete_word, "DELETE")

    shares_route = stub.Route("GET", "/api/folders/*/shares", lambda request, state: None)

    def shares(request, state):
        folder_id = urllib.parse.unquote(request.path.split("/")[3])
        with state.store_lock:
            library = held(state)
            ours = any(str(folder.get("id")) == folder_id for folder in library["folders"])
            listed = copy.deepcopy(library["shares"].get(folder_id, []))
        if not ours:
            for route in stub.DEFAULT_ROUTES:
                if route is not shares_route and fnmatch.fnmatchcase("GET", route.method) and fnmatch.fnmatchcase(request.path, route.path):
                    return route.handler(request, state)
            return stub.json_reply(404, {"detail": "Not Found"})
        if page_user(stub, request, state) is None:
            return stub.json_reply(401, {"detail": "Not authenticated"})
        return stub.json_reply(200, listed)

    shares_route.handler = shares
    stub.DEFAULT_ROUTES.insert(0, shares_route)
