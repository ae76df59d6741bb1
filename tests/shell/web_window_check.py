#!/usr/bin/python3
"""The real program with the real web page, driven by WebDriver
(WebKitWebDriver + Selenium) under a window manager: the page the program
loaded itself draws its first route, its four start-up marks reach
get_startup_profile in order, a warning it logs with a secret in a link's
query reaches the daily log masked, and the page's requests to the
backend, the connection service and the maker's site go through the
program to one stand-in (one --test-http-stand-in for each host).

Usage (inside tests/support/with-desktop-session):
    web_window_check.py PROGRAM
"""
import json
import subprocess
import sys
import time
from pathlib import Path

from page_checks import (HOSTS, check, failures, invoke, make_certificates, private_folders, start_program_driver,
                         start_window_manager, tidy_folder, wait_for_page, wait_until)

MARKS = ["frontend_bootstrap_start", "token_cache_primed", "react_render_start", "react_first_paint"]


def page_marks(driver):
    reply = invoke(driver, "get_startup_profile")
    labels = [mark["label"] for mark in reply.get("ok", {}).get("marks", [])]
    return [label for label in labels if label in MARKS]


def daily_log(folder):
    logs = (folder / "xdg_data_home" / "vantrel-desktop" / "logs").glob("vantrel-*.log")
    return "".join(path.read_text(errors="replace") for path in logs)


def start_stand_in(folder):
    make_certificates(folder)
    ports = folder / "ports"
    process = subprocess.Popen(
        ["/usr/bin/python3", str(Path(__file__).resolve().parent.parent / "support" / "fetch_stand_in.py"),
         "--cert", str(folder / "cert.pem"), "--key", str(folder / "key.pem"), "--port-file", str(ports),
         "--log", str(folder / "stand-in.jsonl")])
    text = wait_until(lambda: ports.exists() and ports.read_text().split(), 20)
    return process, int(text[0])


FETCH_JSON = """
    const done = arguments[arguments.length - 1];
    fetch(arguments[0]).then((r) => r.json()).then((v) => done(JSON.stringify(v)), (e) => done(String(e)));
"""


def check_hosts(driver, folder):
    for host in HOSTS:
        answer = driver.execute_async_script(FETCH_JSON, f"https://{host}/json")
        check(answer == json.dumps({"hello": "monde", "n": 1}, separators=(",", ":")),
              f"the page reaches https://{host} through the program: {answer}")
    log = [json.loads(line) for line in (folder / "stand-in.jsonl").read_text().splitlines()]
    hosts = [dict((k.lower(), v) for k, v in line["headers"]).get("host") for line in log
             if line.get("event") == "request" and line.get("path") == "/json"]
    check(hosts == HOSTS, f"the stand-in saw one request for each host: {hosts}")


def main(program):
    started = time.monotonic()
    folder = private_folders("vantrel-web-window-")
    manager = start_window_manager(folder)
    stand_in, port = start_stand_in(folder)
    driver = start_program_driver(program, folder, port)
    try:
        wait_for_page(driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
        heading = driver.execute_script("return document.querySelector('h1').textContent")
        where = driver.execute_script("return location.pathname")
        # No session is held: the signed-in frame sends the first route to the sign-in page.
        check(heading == "Content de vous revoir" and where == "/auth",
              f"without a session the first route leads to the sign-in page: {heading!r} at {where!r}")
        check(driver.execute_script("return document.documentElement.lang") == "fr", "the page is French")

        marks = wait_until(lambda: len(page_marks(driver)) == 4 and page_marks(driver), 10)
        check(marks == MARKS, f"the four marks reach the program in order: {page_marks(driver)}")

        # A link the page cannot read is logged as a warning, with the link.
        # The desktop hooks listen once the first paint is done.
        link = "vantrel://[bad?sse_token=abc"
        def logged():
            driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                window.__VANTREL__.event.emit('deep-link', arguments[0]).then(() => done(true), () => done(false));
            """, link)
            return "URL malformée" in daily_log(folder)
        wait_until(logged, 10)
        text = daily_log(folder)
        line = next((l for l in text.splitlines() if "URL malformée" in l), "")
        check("[WARN] [deep-link] URL malformée: vantrel://[bad?sse_token=***" in line,
              f"the warning reaches the daily log masked: {line!r}")
        check("sse_token=abc" not in text, "the secret is nowhere in the daily log")
        check_hosts(driver, folder)
    finally:
        driver.quit()
        stand_in.terminate()
        stand_in.wait()
        manager.terminate()
        manager.wait()
        tidy_folder(folder)
    print(f"web: window {int(time.monotonic() - started)} s")
    print(f"web window check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
