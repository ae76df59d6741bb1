#!/usr/bin/env python3
"""What the application origin answers, seen from outside with `curl -si`:
the test folder's table served over HTTP on 127.0.0.1 by the origin's own
request function (tests/tools/asset_http_server).

Usage: asset_server_check.py SERVER DIST
"""
import subprocess
import sys
from pathlib import Path

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


class Server:
    def __init__(self, program, *options):
        self.process = subprocess.Popen([program, *options], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.kill()
        self.process.wait()

    def get(self, target):
        out = subprocess.run(["curl", "-si", "--max-time", "10", f"http://127.0.0.1:{self.port}{target}"],
                             capture_output=True, check=True).stdout
        head, _, body = out.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return int(lines[0].split()[1]), headers, body


def expect(server, dist, target, file, content_type, status=200):
    got_status, headers, body = server.get(target)
    label = f"{target}: {status} {content_type} {file}"
    check(got_status == status and headers.get("content-type") == content_type and
          body == (dist / file.lstrip("/")).read_bytes(), label)
    html = content_type == "text/html"
    check(("content-security-policy" in headers) == html, f"{target}: policy header only on HTML")
    check(headers.get("access-control-allow-origin") == "vantrel-app://localhost", f"{target}: origin header")


def main(program, dist):
    dist = Path(dist)
    style = "/assets/index-5c8e0a9d.css"
    with Server(program) as server:
        for target in ["/", "/index", "/index/", "/meetings/42", "/IMG/icon.png", "/../../etc/passwd"]:
            expect(server, dist, target, "/index.html", "text/html")
        expect(server, dist, "/img/icon%2Epng", "/img/icon.png", "image/png")
        # curl keeps the fragment to itself; the query goes to the server.
        expect(server, dist, style + "?x#y", style, "text/css")
        expect(server, dist, "/assets/index-3f9a1c2e.js", "/assets/index-3f9a1c2e.js", "text/javascript")
        expect(server, dist, "/dotlottie-player.wasm", "/dotlottie-player.wasm", "application/wasm")
        expect(server, dist, "/img/logoProConnect.svg", "/img/logoProConnect.svg", "image/svg+xml")
        expect(server, dist, "/animations/meeting.json", "/animations/meeting.json", "application/json")
        _, headers, _ = server.get("/")
        policy = headers.get("content-security-policy", "")
        check(policy.startswith("default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-") and
              policy.count("'sha256-") == 2 and not policy.endswith(";"), "the shell's policy admits both scripts")

    with Server(program, "--corrupt", style) as server:
        expect(server, dist, style, "/index.html", "text/html")
        expect(server, dist, "/img/icon.png", "/img/icon.png", "image/png")

    with Server(program, "--without", "/index.html") as server:
        for target in ["/", "/meetings/42"]:
            status, headers, _ = server.get(target)
            check(status == 500 and "content-security-policy" not in headers, f"{target} without the shell: 500")
        expect(server, dist, "/img/icon.png", "/img/icon.png", "image/png")

    print(f"asset server check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
