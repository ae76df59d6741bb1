"""Pictures served by the stand-in at a fixed address, for the checks of
the page's image cache, for backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes.py \
                        --routes tests/support/page_routes_pictures.py

State (JSON, replaced whole by POST /__pictures/state):
    {"pictures": {"<name>": {"base64": "<bytes>", "mime": "image/png"}, ...}}

Routes:
    POST /__pictures/state  -> 200; the state above
    GET  /pictures/<name>   -> the picture's bytes with its type, 404 else;
                               with Access-Control-Allow-Credentials, since
                               the image cache asks with credentials
"""

from __future__ import annotations

import base64


def register(stub) -> None:
    @stub.default_route("POST", "/__pictures/state")
    def set_state(request, state):
        value = request.body_json if isinstance(request.body_json, dict) else {}
        pictures = {name: (base64.b64decode(p.get("base64", "")), p.get("mime", "image/png"))
                    for name, p in value.get("pictures", {}).items()}
        with state.store_lock:
            state.store["pictures"] = pictures
        return stub.json_reply(200, {"ok": True})

    @stub.default_route("GET", "/pictures/*")
    def picture(request, state):
        with state.store_lock:
            found = state.store.get("pictures", {}).get(request.path[len("/pictures/"):])
        if found is None:
            return stub.json_reply(404, {"detail": "Not Found"})
        data, mime = found
        return stub.Reply(status=200, body=data,
                          headers={"Content-Type": mime, "Access-Control-Allow-Credentials": "true"})
