#!/usr/bin/python3
"""The real page's first route in the real program and in a minimal
WebKitGTK program side by side, beside the one-line pages of startup_bench,
bridge_bench and bridge_load_bench: how long the built page takes from a
navigation's start to its first route drawn, on the page's stand-in
backend.

  - signed out: the sign-in form (".auth-form input") drawn, in the program
    and in minimal_page_program (bench/shell/minimal_page_program.cpp: one
    window of the main window's size, one view, no bridge) showing the same
    built page, served with the same answers (content policy included) by
    program_asset_http_server on 127.0.0.1;
  - signed in: the frame (".frame-profile", the sidebar's profile) drawn
    on "/", in the program only. The minimal program cannot be signed in:
    the page reads its session from the program's secret store and reaches
    the backend through the program's HTTP plug-in, both behind the
    program's bridge, which a minimal WebKitGTK program has not; the output
    says so instead of a figure.

WebKitGTK gives the page no paint signal to wait for here
(requestIdleCallback is off, and the route's element is put in place by
React after a lazily loaded module), so the signal is the route's element
in the document: the benchmark asks the page every few milliseconds,
through WebKitWebDriver, whether the element is there, and takes the
page's own clock (performance.now(), whose zero is the navigation's start)
in the same call. A figure is thus the time from the navigation's start to
the first look that found the element: late by at most one look (about
VANTREL_BENCH_LOOK_MS, 5 by default, plus WebDriver's round trip, printed
as look_ms). The navigation is a reload of a window already open, the
program's processes started and its page cache warm, so that the figure is
the page's and not the program's start (startup_bench measures that).

Each start is a fresh program with folders of its own; VANTREL_BENCH_STARTS
starts (5 by default) of each case, the cases in turn. Prints each start
and the medians.

Usage (inside tests/support/with-desktop-session, VANTREL_TEST_SCREEN=1600x1000x24):
    page_first_route_bench.py PROGRAM [MINIMAL_PROGRAM ASSET_SERVER]
PROGRAM is build/default/tests/vantrel-web-test; MINIMAL_PROGRAM and
ASSET_SERVER are by default build/default/bench/minimal_page_program and
build/default/tests/program_asset_http_server (the same build of the page
as the program's).
Pin it with taskset to the cores it may use.
"""
import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "shell"))

from page_checks import (check, failures, private_folders, start_page_backend, start_program_driver,  # noqa: E402
                         start_window_manager, stop_helpers, tidy_folder, wait_for_page)
from signed_in_window import SignedInWindow  # noqa: E402

from minimal_page import MINIMAL_CANNOT_SIGN_IN, start_minimal_driver, start_page_server  # noqa: E402

STARTS = int(os.environ.get("VANTREL_BENCH_STARTS", "5"))
LOOK_SECONDS = float(os.environ.get("VANTREL_BENCH_LOOK_MS", "5")) / 1000
DRAWN_WITHIN_SECONDS = 30

SIGN_IN = ".auth-form input"
FRAME = ".frame-profile"

# The page's clock when the element is there, else null.
LOOK = """
return document.querySelector(arguments[0]) !== null && (arguments[1] === null || location.pathname === arguments[1])
  ? performance.now() : null;
"""


def time_to_drawn(driver, selector, path, navigate):
    """Navigates, then looks for the element until it is there: (the page's
    milliseconds from the navigation's start to the look that found it, the
    mean length of a look in ms), or None when it never came."""
    navigate()
    looks = 0
    started = time.monotonic()
    while time.monotonic() - started < DRAWN_WITHIN_SECONDS:
        looks += 1
        try:
            found = driver.execute_script(LOOK, selector, path)
        except Exception:  # the old document is going away
            found = None
        if found is not None:
            return found, (time.monotonic() - started) * 1000 / looks
        time.sleep(LOOK_SECONDS)
    return None


def reload(driver):
    # A navigation whose start the next document's clock counts from; the
    # old document is marked so that its element is not taken for the new one.
    driver.execute_script("document.documentElement.dataset.leaving = 'yes'; location.reload()")
    time.sleep(LOOK_SECONDS)
    while driver.execute_script("return document.documentElement.dataset.leaving === 'yes'"):
        time.sleep(LOOK_SECONDS)


def signed_out_start(program):
    folder = private_folders("vantrel-route-bench-")
    manager = start_window_manager(folder)
    backend, port = start_page_backend(folder)
    driver = None
    try:
        driver = start_program_driver(program, folder, port)
        wait_for_page(driver, ready=f"!!window.__VANTREL__ && document.querySelector('{SIGN_IN}') !== null")
        return time_to_drawn(driver, SIGN_IN, None, lambda: reload(driver))
    finally:
        if driver is not None:
            driver.quit()
        stop_helpers([manager, backend])
        tidy_folder(folder)


def minimal_signed_out_start(minimal, server_url):
    folder = private_folders("vantrel-route-bench-")
    manager = start_window_manager(folder)
    driver = None
    try:
        driver = start_minimal_driver(minimal, folder, server_url + "/")
        wait_for_page(driver, ready=f"document.querySelector('{SIGN_IN}') !== null")
        return time_to_drawn(driver, SIGN_IN, None, lambda: reload(driver))
    finally:
        if driver is not None:
            driver.quit()
        stop_helpers([manager])
        tidy_folder(folder)


def signed_in_start(program):
    window = SignedInWindow(program, "vantrel-route-bench-")
    try:
        driver = window.open("/")
        return time_to_drawn(driver, FRAME, "/", lambda: reload(driver))
    finally:
        window.close()
        tidy_folder(window.folder)


SIGNED_OUT = "signed out, the sign-in form"
SIGNED_IN = "signed in, the frame on \"/\""


def main(program, minimal, asset_server):
    server, server_url = start_page_server(asset_server)
    cases = [
        (f"program, {SIGNED_OUT}", lambda: signed_out_start(program)),
        (f"minimal, {SIGNED_OUT}", lambda: minimal_signed_out_start(minimal, server_url)),
        (f"program, {SIGNED_IN}", lambda: signed_in_start(program)),
    ]
    try:
        return run_cases(cases)
    finally:
        server.terminate()
        server.wait(timeout=10)


def run_cases(cases):
    results = {name: [] for name, _ in cases}
    looks = {name: [] for name, _ in cases}
    for start in range(STARTS):
        for name, run in cases:
            measured = run()
            check(measured is not None, f"start {start + 1}, {name}: drawn within {DRAWN_WITHIN_SECONDS} s")
            if measured is None:
                continue
            drawn_ms, look_ms = measured
            results[name].append(drawn_ms)
            looks[name].append(look_ms)
            print(f"bench: start {start + 1}, {name}: drawn {drawn_ms:.0f} ms after the navigation's start "
                  f"(a look took {look_ms:.1f} ms)", flush=True)
    for name, _ in cases:
        if results[name]:
            print(f"  {name:<41} median {statistics.median(results[name]):6.0f} ms "
                  f"(min {min(results[name]):.0f}, max {max(results[name]):.0f}; "
                  f"look_ms {statistics.median(looks[name]):.1f}; {len(results[name])} starts)")
    print(f"  {'minimal, ' + SIGNED_IN:<41} no figure: {MINIMAL_CANNOT_SIGN_IN}")
    return 1 if failures else 0


if __name__ == "__main__":
    build = Path(sys.argv[1]).resolve().parents[1]
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else build / "bench" / "minimal_page_program",
                  sys.argv[3] if len(sys.argv) > 3 else build / "tests" / "program_asset_http_server"))
