#!/usr/bin/python3
"""The real program's dictionary page, signed in against the stand-in
backend, driven by WebDriver: the typing-hands animation loads its player
and WebAssembly module from the program's own table and plays (its canvas
changes), the module is served as application/wasm, and the page's policy
reports no violation all the while.

Usage (inside tests/support/with-desktop-session):
    web_animation_check.py PROGRAM
"""
import json
import sys
import time

from page_checks import (check, failures, invoke, post_to_backend, private_folders, start_page_backend,
                         start_program_driver, start_window_manager, tidy_folder, wait_for_page, wait_until)

TOKEN = "t-dictionary-31c4"

# Kept from here on: the page is not reloaded, the route changes in place.
WATCH_POLICY = """
    window.policyViolations = [];
    document.addEventListener('securitypolicyviolation',
        (e) => window.policyViolations.push(e.violatedDirective + ' ' + e.blockedURI));
    history.pushState({}, '', '/dictionary');
    window.dispatchEvent(new PopStateEvent('popstate'));
"""

PICTURE = "const c = document.querySelector('.dictionary-animation canvas'); return c ? c.toDataURL() : null;"

CONTENT_TYPE = """
    const done = arguments[arguments.length - 1];
    fetch('/dotlottie-player.wasm').then((r) => done(r.headers.get('content-type')), (e) => done(String(e)));
"""


def main(program):
    started = time.monotonic()
    folder = private_folders("vantrel-web-animation-")
    manager = start_window_manager(folder)
    backend, port = start_page_backend(folder)
    post_to_backend(folder, port, "/__page/state", {"users": {TOKEN: {"id": 3, "email": "lea@example.fr"}}})
    post_to_backend(folder, port, "/__library/state", {"words": ["earn-out"], "org_words": ["EBITDA"]})
    driver = start_program_driver(program, folder, port)
    try:
        wait_for_page(driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
        stored = invoke(driver, "secure_set", {"key": "auth_token", "value": TOKEN})
        check(stored == {"ok": None}, f"the session is stored: {stored}")
        driver.execute_script("window.beforeReload = true; location.reload()")
        wait_for_page(driver, ready="!window.beforeReload && !!window.__VANTREL__ && document.querySelector('h1') !== null")
        driver.execute_script(WATCH_POLICY)

        chip = wait_until(lambda: driver.execute_script(
            "return [...document.querySelectorAll('.chip')].map((c) => c.textContent.replace(/[✎×]/g, ''))"), 20)
        check(chip == ["EBITDA", "earn-out"], f"the dictionary shows both lists, signed in: {chip}")
        state = wait_until(lambda: driver.execute_script(
            "const a = document.querySelector('.dictionary-animation');"
            "return a && a.dataset.lottie !== 'loading' && a.dataset.lottie"), 30)
        check(state == "ready", f"the typing hands are ready: {state}")
        pictures = set()
        moved = wait_until(lambda: pictures.add(driver.execute_script(PICTURE)) or len(pictures - {None}) >= 4, 30)
        check(bool(moved), f"the animation plays: its canvas changes ({len(pictures - {None})} pictures)")
        kind = driver.execute_async_script(CONTENT_TYPE)
        check(kind == "application/wasm", f"the player's module is served as WebAssembly: {kind}")
        violations = json.loads(driver.execute_script("return JSON.stringify(window.policyViolations)"))
        check(violations == [], f"no policy violation while it plays: {violations}")
    finally:
        driver.quit()
        backend.terminate()
        backend.wait()
        manager.terminate()
        manager.wait()
    tidy_folder(folder)
    print(f"web: animation window {int(time.monotonic() - started)} s")
    print(f"web animation check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
