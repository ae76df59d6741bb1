#!/usr/bin/python3
"""The real program's sign-in through a provider and its event stream, with
the real page, driven by WebDriver: the sign-in page opens the provider's
address in the "system browser" (a logging xdg-open first in PATH, which
follows the address with curl), the stand-in backend sends that browser
back to the program's loop-back listener with a token, and the main window
ends signed in while the pill's window stays the pill; two events pushed
by the backend reach the page one by one; neither the session token nor
the stream token reaches the daily log or the cache folder.

Usage (inside tests/support/with-desktop-session):
    web_session_check.py PROGRAM
"""
import json
import os
import stat
import sys
import time

from selenium.webdriver.common.by import By

from page_checks import (HOSTS, check, click_when_enabled, failures, invoke, post_to_backend, private_folders,
                         start_page_backend, start_program_driver, start_window_manager, tidy_folder, wait_for_page, wait_until)
from web_window_check import daily_log

SESSION_TOKEN = "t-provider-5d1f"
STREAM_TOKEN = "sse-window-77ab"


def logging_browser(folder, port):
    """An xdg-open that writes its address to a log and follows it with curl."""
    bin_folder = folder / "bin"
    bin_folder.mkdir()
    script = bin_folder / "xdg-open"
    script.write_text(f"""#!/bin/sh
printf '%s\\n' "$1" >> {folder / 'browser.log'}
curl -sS -L --max-redirs 3 --cacert {folder / 'ca.pem'} \\
     --connect-to {HOSTS[0]}:443:127.0.0.1:{port} -o /dev/null "$1" >> {folder / 'browser.log'} 2>&1 &
""")
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    os.environ["PATH"] = f"{bin_folder}:{os.environ['PATH']}"


def backend_requests(folder, path):
    lines = (folder / "backend.jsonl").read_text().splitlines()
    return [json.loads(line) for line in lines if json.loads(line).get("path") == path]


def bearer_of(request):
    return dict((name.lower(), value) for name, value in request["headers"]).get("authorization")


LISTEN_SERVER_EVENTS = """
    window.serverEvents = [];
    window.addEventListener('vantrel:server-event', (e) => window.serverEvents.push(e.detail));
"""


def main(program):
    started = time.monotonic()
    folder = private_folders("vantrel-web-session-")
    manager = start_window_manager(folder)
    backend, port = start_page_backend(folder)
    post_to_backend(folder, port, "/__page/state", {"users": {SESSION_TOKEN: {"id": 7, "email": "paul@example.fr"}},
                                         "sse_tokens": [STREAM_TOKEN], "provider_token": SESSION_TOKEN})
    logging_browser(folder, port)
    driver = start_program_driver(program, folder, port)
    try:
        wait_for_page(driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
        main = driver.current_window_handle
        check(invoke(driver, "set_floating_pill_enabled", {"enabled": True}) == {"ok": None}, "the pill opens")
        handles = wait_until(lambda: len(driver.window_handles) > 1 and driver.window_handles, 10) or []
        pill = next((h for h in handles if h != main), None)
        check(pill is not None, f"the pill's page is a second browsing context: {handles}")
        driver.execute_script("window.location.assign('/auth')")
        google = "//button[contains(., 'Continuer avec Google')]"
        check(bool(wait_until(lambda: driver.find_elements(By.XPATH, google), 20)), "the sign-in page shows its provider buttons")
        check(click_when_enabled(driver, google, 20), "the provider button was clicked once enabled")

        signed_in = wait_until(lambda: [bearer_of(r) for r in backend_requests(folder, "/auth/me")], 30)
        browser_log = (folder / "browser.log").read_text() if (folder / "browser.log").exists() else ""
        check(f"https://{HOSTS[0]}/auth/google?desktop_port=" in browser_log,
              f"the system browser was asked for the provider's page: {browser_log.splitlines()[:1]}")
        # The frame's session check and its read of the user both carry the token.
        check(set(signed_in) == {f"Bearer {SESSION_TOKEN}"}, f"the reloaded main window is signed in: {signed_in}")
        path = driver.execute_script("return location.pathname")
        check(path == "/", f"the sign-in ends on the first route: {path}")

        streams = wait_until(lambda: backend_requests(folder, "/api/events/stream"), 20)
        check(len(streams) == 1, f"one event stream opened: {len(streams)}")
        check(streams and bearer_of(streams[0]) is None, "the stream carries no session token")
        driver.execute_script(LISTEN_SERVER_EVENTS)
        seen = lambda: driver.execute_script("return JSON.stringify(window.serverEvents)")
        post_to_backend(folder, port, "/__page/events", {"event": {"type": "folder.created", "n": 1}})
        first = wait_until(lambda: json.loads(seen()) or None, 10)
        check(first == [{"type": "folder.created", "n": 1}], f"the first event arrives alone: {first}")
        post_to_backend(folder, port, "/__page/events", {"event": {"type": "meeting.deleted", "n": 2}})
        both = wait_until(lambda: len(json.loads(seen())) == 2 and json.loads(seen()), 10)
        check(both == [{"type": "folder.created", "n": 1}, {"type": "meeting.deleted", "n": 2}],
              f"the second follows on the same stream: {both}")
        check(len(backend_requests(folder, "/api/events/stream")) == 1, "no reconnection was needed")

        if pill:
            driver.switch_to.window(pill)
            shape = driver.execute_script(
                "return [location.hash, !!document.querySelector('.floating-pill'), document.querySelectorAll('main').length]")
            driver.switch_to.window(main)
            check(shape == ["#floating", True, 0], f"the pill's window is still the pill alone: {shape}")
            invoke(driver, "set_floating_pill_enabled", {"enabled": False})
            wait_until(lambda: len(driver.window_handles) == 1, 10)
    finally:
        driver.quit()
        backend.terminate()
        backend.wait()
        manager.terminate()
        manager.wait()

    log = daily_log(folder)
    cache = folder / "xdg_cache_home"
    cached = b"".join(p.read_bytes() for p in cache.rglob("*") if p.is_file()) if cache.exists() else b""
    for secret in (SESSION_TOKEN, STREAM_TOKEN):
        check(secret not in log, f"{secret} is nowhere in the daily log")
        check(secret.encode() not in cached, f"{secret} is nowhere in the cache folder")
    tidy_folder(folder)
    print(f"web: session window {int(time.monotonic() - started)} s")
    print(f"web session check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
