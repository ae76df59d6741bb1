#!/usr/bin/python3
"""The real page's first route for the C++ shell benchmarks (startup_bench,
bridge_bench, bridge_load_bench): one measure, on one side, printed as
"figure NAME=VALUE" lines that the benchmark turns into its counters, or
"no-figure REASON" when the side cannot do it.

Sides, each a fresh program with folders of its own, under WebKitWebDriver
as the real-window checks run the program:
  program-sign-in  the program (vantrel-web-test) signed out: the sign-in form;
  minimal-sign-in  minimal_page_program showing the same built page, served
                   with the program's own answers by program_asset_http_server;
  program-frame    the program signed in to the page's stand-in backend: the
                   frame (the sidebar's profile) on "/";
  minimal-frame    no figure: the minimal program cannot be signed in (the page
                   reads its session and reaches the backend through the
                   program's bridge).

Measures:
  start        from just before the WebDriver session is asked for (which
               spawns the program) to the first look that finds the route's
               element, on the bench's and the page's epoch clocks
               (performance.timeOrigin + performance.now()): start_ms, and
               navigation_start_ms (the spawn to the navigation's start). The
               signed-in start is the program's second, the session stored by
               the first; looks every 5 ms through WebDriver, so late by at
               most one look (look_ms).
  round-trips  5,000 calls one after the other from the route's page, timed
               in the page: the program's bridge with a trivial synchronous
               command (get_floating_pill_sounds), the minimal program's
               "echo" handler: p50_ms, p99_ms (the page's clock has a
               resolution of about 1 ms) and mean_ms (the whole run's time
               over the calls).
  polling      the page's level polling while a recording runs, from the
               route's page: the two level commands every 50 ms and get_status
               every 500 ms (the minimal program: "echo" to the same rhythm)
               for VANTREL_BENCH_POLL_SECONDS (60 by default), after 15 s of
               rest: the CPU of the program and of the processes it started
               (cpu_pct, % of one core) and of the program alone (ui_pct).

Usage (inside tests/support/with-desktop-session, VANTREL_TEST_SCREEN=1600x1000x24):
    real_page_probe.py MEASURE SIDE PROGRAM MINIMAL_PROGRAM ASSET_SERVER
"""
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "shell"))

from page_checks import check, failures, invoke, start_program_driver, tidy_folder  # noqa: E402
from signed_in_window import TOKEN, SignedInWindow  # noqa: E402

from page_idle_bench import TICKS, cpu_ticks, parent_of, program_pid  # noqa: E402
from page_sides import FRAME, MINIMAL_CANNOT_SIGN_IN, SIGN_IN, first_look, signed_out, wait_for_sign_in  # noqa: E402

POLL_SECONDS = float(os.environ.get("VANTREL_BENCH_POLL_SECONDS", "60"))
REST_SECONDS = 15

PROGRAM_CALL = "window.call = () => window.__VANTREL__.core.invoke('get_floating_pill_sounds', {});"
MINIMAL_CALL = ("window.call = (cmd = 'echo', args = {}) => "
                "window.webkit.messageHandlers.echo.postMessage(JSON.stringify({ cmd, args }));")

ROUND_TRIPS = """
const done = arguments[arguments.length - 1];
(async () => {
  const times = [];
  const began = performance.now();
  for (let i = 0; i < 5000; ++i) {
    const start = performance.now();
    await window.call();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  done([times[Math.floor(times.length * 0.5)], times[Math.floor(times.length * 0.99)], (performance.now() - began) / times.length]);
})();
"""

PROGRAM_POLL = """
const invoke = window.__VANTREL__.core.invoke;
window.levels = setInterval(() => { invoke('get_mic_audio_level', {}); invoke('get_system_audio_level', {}); }, 50);
window.status = setInterval(() => invoke('get_status', {}), 500);
"""
MINIMAL_POLL = """
window.levels = setInterval(() => { window.call(); window.call(); }, 50);
window.status = setInterval(() => window.call(), 500);
"""


def figure(name, value):
    print(f"figure {name}={value:.3f}", flush=True)


def look_for(driver, selector, path, asked_ms):
    """Looks until the element is there: prints start_ms,
    navigation_start_ms and look_ms from asked_ms (the bench's epoch ms)."""
    found = first_look(driver, selector, path)
    if found is not None:
        (page_ms, origin_ms), look_ms = found
        figure("start_ms", origin_ms + page_ms - asked_ms)
        figure("navigation_start_ms", origin_ms - asked_ms)
        figure("look_ms", look_ms)


def rest_then(driver, script, program, folder):
    """Lets the page rest, runs the polling script, and counts the CPU of the
    program and of the processes it started while it runs."""
    time.sleep(REST_SECONDS)
    pid = program_pid(program, folder)
    children = [int(entry.name) for entry in Path("/proc").iterdir()
                if entry.name.isdigit() and parent_of(entry.name) == pid]
    watched = [pid, *children]
    before = {p: cpu_ticks(p) for p in watched}
    started = time.monotonic()
    driver.execute_script(script)
    time.sleep(POLL_SECONDS)
    wall = time.monotonic() - started
    after = {p: cpu_ticks(p) for p in watched}
    driver.execute_script("clearInterval(window.levels); clearInterval(window.status);")
    spent = {p: (after[p] - before[p]) / TICKS if after[p] is not None and before[p] is not None else 0 for p in watched}
    figure("cpu_pct", sum(spent.values()) / wall * 100)
    figure("ui_pct", spent[pid] / wall * 100)


def measure_on(driver, measure, side, program, folder):
    if measure == "round-trips":
        driver.execute_script(MINIMAL_CALL if side.startswith("minimal") else PROGRAM_CALL)
        driver.set_script_timeout(300)
        p50, p99, mean = driver.execute_async_script(ROUND_TRIPS)
        figure("p50_ms", p50)
        figure("p99_ms", p99)
        figure("mean_ms", mean)
    elif measure == "polling":
        if side.startswith("minimal"):
            driver.execute_script(MINIMAL_CALL)
        rest_then(driver, MINIMAL_POLL if side.startswith("minimal") else PROGRAM_POLL, program, folder)


def sign_in(measure, side, program, asset_server):
    with signed_out(side, program, "vantrel-real-page-", asset_server) as (driver, folder, asked_ms):
        if measure == "start":
            look_for(driver, SIGN_IN, None, asked_ms)
        else:
            wait_for_sign_in(driver)
            measure_on(driver, measure, side, program, folder)


def program_frame(measure, program):
    window = SignedInWindow(program, "vantrel-real-page-")
    try:
        driver = window.open("/")
        if measure != "start":
            measure_on(driver, measure, "program", program, window.folder)
            return
        # The second start: the session is in the secret store from the first.
        driver.quit()
        window.driver = None
        asked_ms = time.time() * 1000
        window.driver = start_program_driver(program, window.folder, window.port)
        look_for(window.driver, FRAME, "/", asked_ms)
        stored = invoke(window.driver, "secure_get", {"key": "auth_token"})
        check(stored == {"ok": TOKEN}, f"the second start read the stored session: {stored}")
    finally:
        window.close()
        tidy_folder(window.folder)


def main(measure, side, program, minimal, asset_server):
    if side == "program-sign-in":
        sign_in(measure, "program", program, None)
    elif side == "minimal-sign-in":
        sign_in(measure, "minimal", minimal, asset_server)
    elif side == "program-frame":
        program_frame(measure, program)
    elif side == "minimal-frame":
        print(f"no-figure {MINIMAL_CANNOT_SIGN_IN}", flush=True)
    else:
        raise SystemExit(f"unknown side {side}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:6]))
