#!/usr/bin/python3
"""The real program, embedding the test folder, driven by WebDriver
(WebKitWebDriver + Selenium) under a window manager: every script of the
folder runs as a module, the inline ones do not (the page sees a
securitypolicyviolation), the WebAssembly module compiles, the page's bridge
answers, and the window shows the page.

Usage (inside tests/support/with-desktop-session):
    webdriver_check.py PROGRAM
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from selenium.webdriver import WebKitGTK, WebKitGTKOptions
from selenium.webdriver.support.ui import WebDriverWait

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def start_window_manager(folder):
    log = open(folder / "openbox.log", "w")
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=log, stderr=log)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True)
        if "window id" in probe.stdout:
            return manager
        time.sleep(0.05)
    manager.kill()
    raise SystemExit("openbox did not start")


def distinct_colours(png):
    out = subprocess.run(["identify", "-format", "%k", png], capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


def main(program):
    folder = Path(tempfile.mkdtemp(prefix="vantrel-webdriver-"))
    for name in ("XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        os.environ[name] = str(folder / name.lower())
    manager = start_window_manager(folder)
    options = WebKitGTKOptions()
    options.binary_location = program
    options.add_argument("--automation")
    # The name the program gives its automation sessions.
    options.set_capability("browserName", "Vantrel")
    driver = WebKitGTK(executable_path="WebKitWebDriver", options=options,
                       service_log_path=str(folder / "webdriver.log"))
    try:
        driver.set_script_timeout(20)
        driver.get("vantrel-app://localhost/meetings/42")
        WebDriverWait(driver, 20).until(lambda d: d.execute_script("return window.fixtureReport?.done === true"))
        report = driver.execute_script("return window.fixtureReport")
        names = sorted(module["name"] for module in report["modules"])
        check(names == ["index", "vendor"], f"both scripts ran as modules: {names}")
        check(all(module["url"].startswith("vantrel-app://localhost/assets/") for module in report["modules"]),
              "the modules came from the application origin")
        check(driver.execute_script("return window.fixtureInlineRan === undefined"), "the page's inline script did not run")
        check(driver.execute_script("return window.fixtureInjectedRan === undefined"), "an injected inline script did not run")
        check(any(v["directive"].startswith("script-src") and v["blocked"] == "inline" for v in report["violations"]),
              f"a securitypolicyviolation was seen: {report['violations']}")
        check(report.get("wasmSum") == 5, f"the WebAssembly module compiled and ran: {report.get('wasmSum', report.get('wasmError'))}")
        check(report.get("animationName") == "meeting", "the animation's JSON was fetched")

        reply = driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            window.webkit.messageHandlers.invoke.postMessage({ cmd: 'get_startup_profile', args: {} })
              .then((value) => done(JSON.stringify({ ok: value })), (error) => done(JSON.stringify({ err: String(error) })));
        """)
        check("ok" in json.loads(reply), f"the page's bridge reached the program: {reply[:120]}")

        # The first frames may not be painted yet: a few tries, 10 s at most.
        shot = folder / "shell.png"
        deadline = time.monotonic() + 10
        colours = 0
        while colours <= 20 and time.monotonic() < deadline:
            driver.save_screenshot(str(shot))
            colours = distinct_colours(str(shot))
            if colours <= 20:
                time.sleep(0.2)
        check(colours > 20, f"the screenshot shows the page ({colours} colours)")
    finally:
        driver.quit()
        manager.terminate()
        manager.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"webdriver check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
