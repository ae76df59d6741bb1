"""The maker's update site for the page's update checks, for backend_stub.py:

    backend_stub.py ... --routes tests/support/page_routes_updates.py

The release is version 9.9.9 for "linux-x86_64", newer than any build. Its
archive is a fixed block of bytes with a signature that no key accepts; a
build without an update key refuses it whatever it holds.

Routes:
    GET /releases/latest.json              -> the release document
    GET /downloads/vantrel-9.9.9.tar.gz    -> the archive (application/octet-stream)
"""

from __future__ import annotations

import base64

VERSION = "9.9.9"
ARCHIVE_PATH = f"/downloads/vantrel-{VERSION}.tar.gz"
ARCHIVE = bytes(i % 251 for i in range(600_000))
# A minisign signature file's shape, signed by nobody.
SIGNATURE = base64.b64encode(b"untrusted comment: test\nRWQ" + b"A" * 100 + b"\ntrusted comment: test\n" + b"B" * 88 + b"\n").decode()


def register(stub) -> None:
    @stub.default_route("GET", "/releases/latest.json")
    def latest(request, state):
        host = request.header("Host", "vantrel.app").split(":")[0]
        return stub.json_reply(200, {
            "version": VERSION,
            "notes": "Enregistrements plus fiables\nEt d'autres corrections",
            "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"linux-x86_64": {"url": f"https://{host}{ARCHIVE_PATH}", "signature": SIGNATURE}},
        })

    @stub.default_route("GET", ARCHIVE_PATH)
    def archive(request, state):
        return stub.Reply(status=200, body=ARCHIVE, headers={"Content-Type": "application/octet-stream"})
