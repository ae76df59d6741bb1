#!/usr/bin/python3
"""The real program with the real web page, driven by WebDriver
(WebKitWebDriver + Selenium) under a window manager: the page the program
loaded itself draws its first route, its four start-up marks reach
get_startup_profile in order, and a warning it logs with a secret in a
link's query reaches the daily log masked.

Usage (inside tests/support/with-desktop-session):
    web_window_check.py PROGRAM
"""
import sys
import time

from selenium.webdriver import WebKitGTK, WebKitGTKOptions

from page_checks import (check, failures, invoke, private_folders, start_window_manager, tidy_folder,
                         wait_for_page, wait_until)

MARKS = ["frontend_bootstrap_start", "token_cache_primed", "react_render_start", "react_first_paint"]


def page_marks(driver):
    reply = invoke(driver, "get_startup_profile")
    labels = [mark["label"] for mark in reply.get("ok", {}).get("marks", [])]
    return [label for label in labels if label in MARKS]


def daily_log(folder):
    logs = (folder / "xdg_data_home" / "vantrel-desktop" / "logs").glob("vantrel-*.log")
    return "".join(path.read_text(errors="replace") for path in logs)


def main(program):
    started = time.monotonic()
    folder = private_folders("vantrel-web-window-")
    manager = start_window_manager(folder)
    options = WebKitGTKOptions()
    options.binary_location = program
    options.add_argument("--automation")
    options.set_capability("browserName", "Vantrel")
    driver = WebKitGTK(executable_path="WebKitWebDriver", options=options,
                       service_log_path=str(folder / "webdriver.log"))
    try:
        driver.set_script_timeout(20)
        wait_for_page(driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
        heading = driver.execute_script("return document.querySelector('h1').textContent")
        check(heading == "Enregistrement", f"the first route is the recording page: {heading!r}")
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
    finally:
        driver.quit()
        manager.terminate()
        manager.wait()
        tidy_folder(folder)
    print(f"web: window {int(time.monotonic() - started)} s")
    print(f"web window check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
