#!/usr/bin/python3
"""Smoke test of the page tests' asset server (tests/tools/asset_http_server.cpp).

A browser opens connections before it has a request for them: one left idle
must not hold up the next request. Exits 0 when that holds, 1 otherwise.
Usage: asset_server_smoke.py SERVER
"""

import socket
import subprocess
import sys

server = subprocess.Popen([sys.argv[1]], stdout=subprocess.PIPE, text=True)
try:
    port = int(server.stdout.readline())
    idle = socket.create_connection(("127.0.0.1", port))
    asking = socket.create_connection(("127.0.0.1", port), timeout=10)
    asking.sendall(b"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    try:
        head = asking.recv(64)
    except socket.timeout:
        head = b""
    if not head.startswith(b"HTTP/1.1 200"):
        print(f"asset_server_smoke: FAIL: with an idle connection open, the page got {head!r}")
        sys.exit(1)
    print("asset_server_smoke: ok")
finally:
    server.kill()
