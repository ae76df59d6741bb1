#!/usr/bin/python3
"""The real program, embedding the test folder, driven by WebDriver
(WebKitWebDriver + Selenium) under a window manager: every script of the
folder runs as a module, the inline ones do not (the page sees a
securitypolicyviolation), the WebAssembly module compiles, the page's bridge
answers, and the window shows the page. Then the main window's size and its
minimum, the background before a page paints, the bridge's refusals in the
main and the floating window, a frame of another origin that guesses the
secret, and a top frame sent off the application origin; the version, the
window maximised and restored, and dragged from a press on the page. Last, a program
whose application context fails ends with 101 before any window.

Usage (inside tests/support/with-desktop-session):
    webdriver_check.py PROGRAM
"""
import http.server
import json
import re
import threading
import shutil
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

from selenium.webdriver.support.ui import WebDriverWait

from page_checks import check, failures, invoke, private_folders, start_program_driver, start_window_manager, wait_until


def window_ids(title_pattern):
    out = subprocess.run(["xdotool", "search", "--name", title_pattern], capture_output=True, text=True)
    return [int(line) for line in out.stdout.split()]


def window_size(window_id):
    out = subprocess.run(["xwininfo", "-id", str(window_id)], capture_output=True, text=True, check=True).stdout
    width = int(re.search(r"Width: (\d+)", out).group(1))
    height = int(re.search(r"Height: (\d+)", out).group(1))
    return width, height


def pixel(png, x, y):
    out = subprocess.run(["convert", png, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],%[fx:int(255*p{{{x},{y}}}.g)],"
                          f"%[fx:int(255*p{{{x},{y}}}.b)]", "info:"], capture_output=True, text=True, check=True)
    return tuple(int(v) for v in out.stdout.strip().split(","))


class CountingServer(http.server.ThreadingHTTPServer):
    requests = 0


class CountingHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.server.requests += 1
        body = b"<!doctype html><title>outside</title><p>outside"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def check_windows(driver, folder):
    main_ids = wait_until(lambda: window_ids("^Vantrel$"))
    check(len(main_ids) == 1, f"one main window titled Vantrel: {main_ids}")
    main_id = main_ids[0]
    check(window_size(main_id) == (1200, 850), f"the main window opens at 1200 x 850: {window_size(main_id)}")
    subprocess.run(["xdotool", "windowsize", str(main_id), "400", "300"], check=True)
    shrunk = wait_until(lambda: window_size(main_id) != (1200, 850) and window_size(main_id))
    check(shrunk == (900, 600), f"the window shrinks no further than 900 x 600: {shrunk}")

    # A page without a background of its own shows the window's.
    driver.get("vantrel-app://localhost/help/")
    WebDriverWait(driver, 20).until(lambda d: d.execute_script("return document.readyState") == "complete")
    shot = str(folder / "background.png")
    colour = None
    for _ in range(50):
        subprocess.run(["import", "-window", str(main_id), shot], check=True, capture_output=True)
        colour = pixel(shot, 450, 500)
        if colour == (244, 247, 251):
            break
        time.sleep(0.1)
    check(colour == (244, 247, 251), f"the background before the page paints is (244, 247, 251): {colour}")


def check_bridge(driver, program_log_dir):
    check(invoke(driver, "x") == {"err": "Command x not found"}, "an unknown name is not found")
    bad = invoke(driver, "log_write", {"level": "WARN"})
    check(bad == {"err": "invalid args `message` for command `log_write`: command log_write missing required key message"},
          f"a missing argument is refused by its key: {bad}")
    center = invoke(driver, "plugin:window|center")
    check(center == {"err": "Command plugin:window|center not allowed by ACL"}, f"main may not centre: {center}")
    check(invoke(driver, "log_write", {"level": "WARN", "message": "marker-from-the-page"}) == {"ok": None},
          "the page writes to the daily log")

    # A frame of another origin (a sandboxed one) that guesses the secret.
    driver.execute_script("""
        const frame = document.createElement('iframe');
        frame.id = 'guess';
        frame.setAttribute('sandbox', 'allow-scripts');
        frame.srcdoc = '<p>frame</p>';
        document.body.append(frame);""")
    WebDriverWait(driver, 10).until(lambda d: d.execute_script(
        "return document.getElementById('guess').contentDocument === null"))
    driver.switch_to.frame(driver.find_element("id", "guess"))
    guessed = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd: 'log_write',
            args: { level: 'WARN', message: 'marker-from-the-frame' }, secret: '00112233445566778899aabbccddeeff' }))
          .then(() => done('resolved'), (e) => done(e.message));""")
    frame_origin = driver.execute_script("return String(window.origin)")
    driver.switch_to.default_content()
    check(guessed == "Command log_write not allowed by ACL", f"the frame's call is refused ({frame_origin}): {guessed}")
    logs = list(Path(program_log_dir).glob("vantrel-*.log"))
    text = "".join(p.read_text(errors="replace") for p in logs)
    check("marker-from-the-page" in text and "marker-from-the-frame" not in text,
          f"the daily log has the page's line and not the frame's ({[p.name for p in logs]})")

    # The top frame sent elsewhere stays on the application origin.
    server = CountingServer(("127.0.0.1", 0), CountingHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        for address in (f"http://127.0.0.1:{server.server_port}/", f"https://127.0.0.1:{server.server_port}/"):
            driver.execute_script("location.href = arguments[0]", address)
            time.sleep(0.5)
            here = driver.execute_script("return location.origin + ' ' + typeof window.__VANTREL__")
            check(here == "vantrel-app://localhost object", f"after a navigation to {address}: {here}")
        check(server.requests == 0, f"the outside server got no request: {server.requests}")
    finally:
        server.shutdown()


def check_floating(driver):
    main_handle = driver.current_window_handle
    handles = wait_until(lambda: len(driver.window_handles) > 1 and driver.window_handles, 5) or driver.window_handles
    others = [h for h in handles if h != main_handle]
    check(len(others) == 1, f"the test hook's floating window is a second view: {handles}")
    if not others:
        return
    driver.switch_to.window(others[0])
    try:
        WebDriverWait(driver, 20).until(lambda d: d.execute_script("return !!window.__VANTREL__"))
        check(driver.execute_script("return location.hash") == "#floating", "the floating view shows #floating")
        fetch = invoke(driver, "plugin:http|fetch", {"clientConfig": {"url": "https://api.vantrel.app/"}})
        check(fetch == {"err": "Command plugin:http|fetch not allowed by ACL"}, f"floating may not fetch: {fetch}")
        status = invoke(driver, "get_status")
        check("ok" in status and status["ok"].get("is_recording") is False, f"floating gets the status: {str(status)[:80]}")
    finally:
        # Closed here, so that ending the session closes only the main
        # window (whose closing ends the program).
        driver.close()
        driver.switch_to.window(main_handle)
    check(wait_until(lambda: driver.window_handles == [main_handle], 5), "the floating window closes")


def active_window():
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True).stdout
    # "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1200007"
    return int(out.rsplit("#", 1)[1].split(",")[0].strip(), 16) if "#" in out else None


def check_sign_in_brings_window_forward(driver):
    main_id = wait_until(lambda: window_ids("^Vantrel$"))[0]
    subprocess.run(["xdotool", "windowminimize", str(main_id)], check=True)
    check(wait_until(lambda: active_window() != main_id), "the main window is no longer the active one")
    started = invoke(driver, "start_oauth_listener")
    check(isinstance(started.get("ok"), int), f"the sign-in listener started: {started}")
    with urllib.request.urlopen(f"http://127.0.0.1:{started['ok']}/callback?token=a", timeout=10) as answer:
        check(answer.status == 200, f"the callback is answered 200: {answer.status}")
    check(wait_until(lambda: active_window() == main_id), f"the callback made the main window the active one: {active_window()}")


def window_position(window_id):
    out = subprocess.run(["xwininfo", "-id", str(window_id)], capture_output=True, text=True, check=True).stdout
    return (int(re.search(r"Absolute upper-left X: +(-?\d+)", out).group(1)),
            int(re.search(r"Absolute upper-left Y: +(-?\d+)", out).group(1)))


def is_maximized(window_id):
    out = subprocess.run(["xprop", "-id", str(window_id), "_NET_WM_STATE"], capture_output=True, text=True).stdout
    return "_NET_WM_STATE_MAXIMIZED_VERT" in out and "_NET_WM_STATE_MAXIMIZED_HORZ" in out


def check_window_commands(driver):
    main_id = wait_until(lambda: window_ids("^Vantrel$"))[0]
    check(invoke(driver, "plugin:app|version") == {"ok": "1.8.29"}, "the app plug-in's version is 1.8.29")
    check(not is_maximized(main_id), "the main window starts not maximised")
    check(invoke(driver, "plugin:window|internal_toggle_maximize") == {"ok": None}, "toggle maximise replies")
    check(wait_until(lambda: is_maximized(main_id)), "toggle maximise maximises the window")
    invoke(driver, "plugin:window|internal_toggle_maximize")
    check(wait_until(lambda: not is_maximized(main_id)), "toggle maximise again restores it")

    # The title bar's way: a press on the page starts the drag, the window
    # follows the pointer until the button is released.
    driver.execute_script("""
        window.dragReply = '';
        document.addEventListener('mousedown', () => window.__VANTREL__.core.invoke('plugin:window|start_dragging')
          .then(() => { window.dragReply = 'ok'; }, (e) => { window.dragReply = String(e); }), { once: true });
    """)
    before = window_position(main_id)
    subprocess.run(["xdotool", "mousemove", "--window", str(main_id), "300", "300"], check=True)
    subprocess.run(["xdotool", "mousedown", "1"], check=True)
    reply = wait_until(lambda: driver.execute_script("return window.dragReply"), 5)
    check(reply == "ok", f"start_dragging after a press replies: {reply}")
    for step in range(1, 6):
        subprocess.run(["xdotool", "mousemove_relative", "--", "24", "18"], check=True)
        time.sleep(0.05)
    subprocess.run(["xdotool", "mouseup", "1"], check=True)
    moved = wait_until(lambda: window_position(main_id) != before and window_position(main_id))
    check(moved and moved[0] - before[0] > 60 and moved[1] - before[1] > 40,
          f"the window followed the pointer: {before} -> {moved}")


def check_context_failure(program):
    result = subprocess.run([program, "--test-fail-app-context"], capture_output=True, text=True, timeout=30)
    # Only the start-up clock's line comes before the failure's one line.
    lines = [line for line in result.stderr.strip().splitlines() if not line.startswith("[STARTUP]")]
    check(result.returncode == 101 and len(lines) == 1 and "application context" in lines[0],
          f"a failed application context ends with 101 and one line: {result.returncode} {lines}")
    check(not window_ids("^Vantrel"), "no window is left")


def distinct_colours(png):
    out = subprocess.run(["identify", "-format", "%k", png], capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


def main(program):
    folder = private_folders("vantrel-webdriver-")
    manager = start_window_manager(folder)
    driver = start_program_driver(program, folder, arguments=["--test-open-floating"])
    try:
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
            window.__VANTREL__.core.invoke('get_startup_profile', {})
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

        check_floating(driver)
        check_bridge(driver, folder / "xdg_data_home" / "vantrel-desktop" / "logs")
        check_sign_in_brings_window_forward(driver)
        check_windows(driver, folder)
        check_window_commands(driver)
    finally:
        driver.quit()
        check_context_failure(program)
        manager.terminate()
        manager.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"webdriver check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    # A check that failed and ended the run early returns nothing: the run
    # still fails.
    sys.exit(main(sys.argv[1]) or (1 if failures else 0))
