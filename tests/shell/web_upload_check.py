#!/usr/bin/python3
"""The page's two ways of sending a large body to the backend, in the real
program with the real page, driven by WebDriver: a 5 MiB photo sent as a form
by the page's fetch, which hands it to the bridge's http.fetch (the
program's HTTP command), reaches the stand-in whole (the time it took
printed), and a 20 MB import sent by the web view itself (an XMLHttpRequest
from the page's origin, routed by --test-web-view-relay through a CONNECT
relay to the stand-in) reaches it whole too, after its CORS preflight, with
rising upload progress reports.

Usage (inside tests/support/with-desktop-session):
    web_upload_check.py PROGRAM
"""
import hashlib
import json
import subprocess
import sys
import time
from pathlib import Path

from page_checks import (HOSTS, check, failures, post_to_backend, private_folders, start_page_backend,
                         start_program_driver, start_window_manager, tidy_folder, wait_for_page, wait_until)

TOKEN = "t-upload-3c9e"
PHOTO_BYTES = 5 * 1024 * 1024
IMPORT_BYTES = 20_000_000
PAGE_ORIGIN = "vantrel-app://localhost"
SUPPORT = Path(__file__).resolve().parent.parent / "support"

# The same bytes on both sides: byte i is (i * 31 + 7) mod 256.
FILL = "const bytes = new Uint8Array(arguments[2]); for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) & 255;"


def expected_digest(size):
    pattern = bytes((i * 31 + 7) & 255 for i in range(256))
    return hashlib.sha256((pattern * (size // 256 + 1))[:size]).hexdigest()


SEND_PHOTO = """
    const done = arguments[arguments.length - 1];
    """ + FILL + """
    const form = new FormData();
    form.append('file', new Blob([bytes], { type: 'image/jpeg' }), 'photo.jpg');
    const started = performance.now();
    fetch(arguments[0], { method: 'POST', headers: { Authorization: 'Bearer ' + arguments[1] }, body: form })
      .then((reply) => reply.text().then(() => done(JSON.stringify({ status: reply.status, ms: performance.now() - started }))),
            (error) => done(JSON.stringify({ error: String(error) })));
"""

SEND_IMPORT = """
    const done = arguments[arguments.length - 1];
    """ + FILL + """
    const form = new FormData();
    form.append('file', new Blob([bytes], { type: 'audio/webm' }), 'recording.webm');
    form.append('title', 'Import de 20 Mo');
    const progress = [];
    const request = new XMLHttpRequest();
    const started = performance.now();
    request.open('POST', arguments[0]);
    request.setRequestHeader('Authorization', 'Bearer ' + arguments[1]);
    request.upload.onprogress = (event) => {
      if (event.lengthComputable) progress.push(Math.round((100 * event.loaded) / event.total));
    };
    request.onload = () => done(JSON.stringify({ status: request.status, text: request.responseText, progress,
                                                 ms: performance.now() - started }));
    request.onerror = () => done(JSON.stringify({ error: 'network error', progress }));
    request.send(form);
"""


def stub_log(folder):
    return [json.loads(line) for line in (folder / "backend.jsonl").read_text().splitlines()]


def header(request, name):
    return dict((k.lower(), v) for k, v in request["headers"]).get(name.lower())


def file_part(request):
    return next((p for p in request.get("parts") or [] if p.get("name") == "file"), {})


def start_relay(folder, port):
    ports = folder / "relay-port"
    hosts = [argument for host in HOSTS for argument in ("--host", host)]
    process = subprocess.Popen(["/usr/bin/python3", str(SUPPORT / "connect_relay.py"), "--port-file", str(ports),
                                "--log", str(folder / "relay.jsonl"), "--to", str(port), *hosts])
    text = wait_until(lambda: ports.exists() and ports.read_text().strip(), 20)
    return process, int(text)


def check_photo(driver, folder):
    url = f"https://{HOSTS[0]}/profile/upload-picture"
    answer = json.loads(driver.execute_async_script(SEND_PHOTO, url, TOKEN, PHOTO_BYTES))
    check("error" not in answer, f"the photo's request through http.fetch is answered: {answer}")
    sent = [r for r in stub_log(folder) if r["path"] == "/profile/upload-picture" and r["method"] == "POST"]
    part = file_part(sent[-1]) if sent else {}
    check(part.get("size") == PHOTO_BYTES and part.get("sha256") == expected_digest(PHOTO_BYTES),
          f"the 5 MiB photo reaches the stand-in whole: {part.get('size')} bytes, SHA-256 {part.get('sha256')}")
    check(bool(sent) and header(sent[-1], "Origin") is None and (header(sent[-1], "User-Agent") or "").startswith("Vantrel/"),
          f"the photo went through the program, not the web view: {sent[-1]['headers'] if sent else None}")
    # The body crosses the bridge as Base64 text, read whole by the program:
    # the time is printed against the 3 s a photo is given.
    ms = answer.get("ms", 0)
    print(f"web: a 5 MiB photo through http.fetch answered in {ms:.0f} ms "
          f"({'within' if ms <= 3_000 else 'OVER'} the 3 s bound)")


def check_import(driver, folder):
    url = f"https://{HOSTS[0]}/api/simple/meetings/upload"
    answer = json.loads(driver.execute_async_script(SEND_IMPORT, url, TOKEN, IMPORT_BYTES))
    check(answer.get("status") == 200, f"the web view's own upload is answered 200: {answer.get('status')} {answer.get('error')}")
    meeting = json.loads(answer.get("text") or "{}")
    check(meeting.get("file_size") == IMPORT_BYTES and meeting.get("file_sha256") == expected_digest(IMPORT_BYTES),
          f"the 20 MB import reaches the stand-in whole: {meeting.get('file_size')} bytes, SHA-256 {meeting.get('file_sha256')}")
    progress = answer.get("progress", [])
    rising = all(a <= b for a, b in zip(progress, progress[1:]))
    check(len(set(progress)) >= 2 and rising and progress[-1] == 100,
          f"the upload reports rising progress up to 100: {len(progress)} reports, "
          f"{progress[:1]} ... {sorted(set(progress))[len(set(progress)) // 2:][:1]} ... {progress[-1:]}")
    print(f"web: a 20 MB import through the web view in {answer.get('ms', 0):.0f} ms, {len(progress)} progress reports")

    requests = [r for r in stub_log(folder) if r["path"] == "/api/simple/meetings/upload"]
    methods = [r["method"] for r in requests]
    check(methods == ["OPTIONS", "POST"], f"a preflight, then the upload: {methods}")
    check(all(header(r, "Origin") == PAGE_ORIGIN for r in requests), "both come from the page's origin")
    if requests:
        asked = (header(requests[0], "Access-Control-Request-Headers") or "").lower()
        check("authorization" in asked, f"the preflight asks for the Authorization header: {asked!r}")
    relayed = [json.loads(line) for line in (folder / "relay.jsonl").read_text().splitlines()]
    check({"target": f"{HOSTS[0]}:443", "relayed": True} in relayed, f"the web view went through the relay: {relayed[:3]}")


def main(program):
    started = time.monotonic()
    folder = private_folders("vantrel-web-upload-")
    manager = start_window_manager(folder)
    backend, port = start_page_backend(folder)
    relay, relay_port = start_relay(folder, port)
    post_to_backend(folder, port, "/__page/state", {"users": {TOKEN: {"id": 9, "email": "lea@example.fr"}}})
    driver = start_program_driver(program, folder, port, script_timeout=60, arguments=[
        f"--test-web-view-relay={relay_port}", f"--test-web-view-cert={folder / 'cert.pem'}"])
    try:
        wait_for_page(driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
        check_photo(driver, folder)
        check_import(driver, folder)
    finally:
        driver.quit()
        relay.terminate()
        relay.wait()
        backend.terminate()
        backend.wait()
        manager.terminate()
        manager.wait()
        tidy_folder(folder)
    print(f"web: upload window {int(time.monotonic() - started)} s")
    print(f"web upload check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
