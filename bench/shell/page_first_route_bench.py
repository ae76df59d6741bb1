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

from page_checks import check, failures, tidy_folder  # noqa: E402
from signed_in_window import SignedInWindow  # noqa: E402

from page_sides import (FRAME, LOOK_SECONDS, MINIMAL_CANNOT_SIGN_IN, SIGN_IN, first_look, signed_out,  # noqa: E402
                        wait_for_sign_in)

STARTS = int(os.environ.get("VANTREL_BENCH_STARTS", "5"))


def time_to_drawn(driver, selector, path):
    """Reloads, then looks for the element until it is there: (the page's
    milliseconds from the navigation's start to the look that found it, the
    mean length of a look in ms), or None when it never came."""
    reload(driver)
    found = first_look(driver, selector, path)
    return None if found is None else (found[0][0], found[1])


def reload(driver):
    # A navigation whose start the next document's clock counts from; the
    # old document is marked so that its element is not taken for the new one.
    driver.execute_script("document.documentElement.dataset.leaving = 'yes'; location.reload()")
    time.sleep(LOOK_SECONDS)
    while driver.execute_script("return document.documentElement.dataset.leaving === 'yes'"):
        time.sleep(LOOK_SECONDS)


def signed_out_start(side, program, asset_server):
    with signed_out(side, program, "vantrel-route-bench-", asset_server) as (driver, _, _):
        wait_for_sign_in(driver)
        return time_to_drawn(driver, SIGN_IN, None)


def signed_in_start(program):
    window = SignedInWindow(program, "vantrel-route-bench-")
    try:
        driver = window.open("/")
        return time_to_drawn(driver, FRAME, "/")
    finally:
        window.close()
        tidy_folder(window.folder)


SIGNED_OUT = "signed out, the sign-in form"
SIGNED_IN = "signed in, the frame on \"/\""


def main(program, minimal, asset_server):
    cases = [
        (f"program, {SIGNED_OUT}", lambda: signed_out_start("program", program, None)),
        (f"minimal, {SIGNED_OUT}", lambda: signed_out_start("minimal", minimal, asset_server)),
        (f"program, {SIGNED_IN}", lambda: signed_in_start(program)),
    ]
    results = {name: [] for name, _ in cases}
    looks = {name: [] for name, _ in cases}
    for start in range(STARTS):
        for name, run in cases:
            measured = run()
            check(measured is not None, f"start {start + 1}, {name}: drawn")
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
