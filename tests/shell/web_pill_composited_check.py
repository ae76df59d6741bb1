#!/usr/bin/python3
"""The floating pill's window where the screen composites (xcompmgr beside
openbox): the window has an alpha channel (depth 32), its page is told so in
its address and draws the capsule alone on a transparent canvas, which
stays the canvas around the capsule (78 x 56 idle).

Usage (inside tests/support/with-desktop-session):
    web_pill_composited_check.py PROGRAM
"""
import subprocess
import sys
import time

from page_checks import (check, failures, invoke, private_folders, start_program_driver, start_window_manager,
                         tidy_folder, wait_for_page, wait_until)
from web_pill_check import window_ids, window_size


def depth(window_id):
    out = subprocess.run(["xwininfo", "-id", str(window_id)], capture_output=True, text=True).stdout
    return next((int(line.split(":")[1]) for line in out.splitlines() if line.strip().startswith("Depth")), 0)


def main(program):
    started = time.monotonic()
    folder = private_folders("vantrel-web-pill-composited-")
    manager = start_window_manager(folder)
    try:
        compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except FileNotFoundError:
        manager.terminate()
        raise SystemExit("xcompmgr is missing: scripts/install-deps installs it")
    driver = None
    try:
        # The compositor has claimed the screen long before the pill opens,
        # seconds after the program starts.
        driver = start_program_driver(program, folder)
        wait_for_page(driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
        main_handle = driver.current_window_handle
        main_id = wait_until(lambda: window_ids("--name", "^Vantrel$"))[0]
        check(invoke(driver, "set_floating_pill_enabled", {"enabled": True}) == {"ok": None}, "the pill opens")
        handles = wait_until(lambda: len(driver.window_handles) > 1 and driver.window_handles, 10) or []
        pill = next((h for h in handles if h != main_handle), None)
        check(pill is not None, f"the pill's page is a second browsing context: {handles}")
        if pill is None:
            return
        pill_ids = wait_until(lambda: [w for w in window_ids("--onlyvisible", "--class", "vantrel") if w != main_id])
        check(len(pill_ids) == 1, f"one pill window is shown: {pill_ids}")
        driver.switch_to.window(pill)
        wait_for_page(driver, ready="!!document.querySelector('.floating-pill')")
        search = driver.execute_script("return location.search")
        check(search == "?pill=see-through", f"the pill's page is told its window shows through: {search}")
        check(depth(pill_ids[0]) == 32, f"the pill's window has an alpha channel: depth {depth(pill_ids[0])}")
        looks = driver.execute_script(
            "return [document.documentElement.className, getComputedStyle(document.body).backgroundColor]")
        check(looks[0] == "floating-pill-window" and looks[1] == "rgba(0, 0, 0, 0)",
              f"the canvas around the capsule is transparent: {looks}")
        check(wait_until(lambda: window_size(pill_ids[0]) == (78, 56), 10),
              f"the idle window is the canvas around the capsule, 78 x 56: {window_size(pill_ids[0])}")
    finally:
        if driver is not None:
            try:
                driver.quit()
            except Exception as error:
                print(f"...   the WebDriver session ended with {error!r:.120}")
        compositor.terminate()
        compositor.wait()
        manager.terminate()
        manager.wait()
    print(f"web_pill_composited_check: {time.monotonic() - started:.1f} s")
    tidy_folder(folder)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main(sys.argv[1])
