#!/usr/bin/python3
"""The floating pill's page in the program's real pill window, driven by
WebDriver beside the main page: on this screen, which does not composite,
the window is the capsule's own size, idle and recording, painted opaque in
the pill's dark colour to its edge (a screenshot of the window,
`import -window`, and `xwininfo`), a click on the pill reaches the main page as "floating-pill-start" through the
program's event fan-out, and while a real recording runs, a minute of level
polling (20 reads a second) leaves the pill's render count as it was after
the first second.

Usage (inside tests/support/with-desktop-session and tests/support/with-audio):
    web_pill_check.py PROGRAM
"""
import subprocess
import sys
import time

from page_checks import (LISTEN, check, failures, invoke, private_folders, seen_events, start_program_driver,
                         start_window_manager, tidy_folder, wait_for_page, wait_until)

DARK = (11, 13, 18)
LEVEL_SECONDS = 60


def window_ids(*search):
    out = subprocess.run(["xdotool", "search", *search], capture_output=True, text=True).stdout
    return [int(line) for line in out.split()]


def window_pixels(window_id, folder):
    """The window's content as (width, height, rows of RGB triples)."""
    shot = folder / "pill.ppm"
    subprocess.run(["import", "-window", str(window_id), f"ppm:{shot}"], check=True, capture_output=True)
    data = shot.read_bytes()
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, maximum
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    width, height, maximum = int(fields[1]), int(fields[2]), int(fields[3])
    step = 2 if maximum > 255 else 1
    pixel = lambda x, y: tuple(data[at + ((y * width + x) * 3 + c) * step] for c in range(3))
    return width, height, pixel


def window_size(window_id):
    """The window's size as xwininfo reads it."""
    out = subprocess.run(["xwininfo", "-id", str(window_id)], capture_output=True, text=True).stdout
    field = lambda name: int(next((line.split(":")[1] for line in out.splitlines() if line.strip().startswith(name)), "0"))
    return field("Width"), field("Height")


def near(colour, wanted, slack=2):
    return all(abs(a - b) <= slack for a, b in zip(colour, wanted))


def main(program):
    started = time.monotonic()
    folder = private_folders("vantrel-web-pill-")
    manager = start_window_manager(folder)
    driver = start_program_driver(program, folder)
    try:
        wait_for_page(driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
        main_handle = driver.current_window_handle
        main_id = wait_until(lambda: window_ids("--name", "^Vantrel$"))[0]
        check(driver.execute_async_script(LISTEN, ["floating-pill-start"]) is True, "the main page listens")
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
        # The idle capsule, 50 x 8, is the whole window, painted to its
        # edge. Right after a resize the window may show GTK's own
        # background for a frame or two, until the view has drawn at the
        # new size.
        def edges():
            width, height, pixel = window_pixels(pill_ids[0], folder)
            # The corners, outside the capsule's rounded ends (its own
            # border covers the rest of the edge).
            return (width, height), {(x, y): pixel(x, y) for x, y in
                                     ((0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1))}
        painted = lambda: (lambda shot: shot[0] == (50, 8) and all(near(c, DARK) for c in shot[1].values()))(edges())
        wait_until(painted, 10)
        size, corners = edges()
        check(size == (50, 8), f"the idle pill's window is the idle capsule's 50 x 8: {size}")
        check(all(near(colour, DARK) for colour in corners.values()),
              f"the window's corners are {DARK} +/- 2 (opaque, no white halo): {corners}")

        # A click on the pill reaches the main page through the program.
        driver.find_element("css selector", ".floating-pill").click()
        state = driver.execute_script("return document.querySelector('.floating-pill').dataset.state")
        check(state == "recording", f"the pill shows the recording at once: {state}")
        driver.switch_to.window(main_handle)
        heard = wait_until(lambda: seen_events(driver), 10)
        check(heard == [["floating-pill-start", None]], f"the main page heard floating-pill-start, no payload: {heard}")

        # A real recording, so that the pill reads the levels.
        invoke(driver, "cancel_record")
        reply = invoke(driver, "start_record", {"mode": "both", "token": None, "title": "Essai pilule"})
        check("ok" in reply, f"a recording starts: {str(reply)[:200]}")
        driver.switch_to.window(pill)
        shows = lambda: driver.execute_script("return document.querySelector('.floating-pill').dataset.state")
        check(wait_until(lambda: shows() == "recording", 10), f"the pill shows the native recording: {shows()}")
        # The recording capsule, once its change of size is over, is the
        # whole window too.
        capsule = lambda: tuple(round(v) for v in driver.execute_script(
            "const r = document.querySelector('.floating-pill').getBoundingClientRect(); return [r.width, r.height]"))
        fits = lambda: capsule() == window_size(pill_ids[0]) and capsule()[1] == 38
        check(wait_until(fits, 10), f"the recording pill's window is its capsule: {window_size(pill_ids[0])} for {capsule()}")
        renders = lambda: driver.execute_script("return window.vantrelPillRenders")
        time.sleep(1)
        first = renders()
        bars = lambda: driver.execute_script(
            "return [...document.querySelectorAll('.floating-pill-bar')].map((b) => b.style.getPropertyValue('--bar-h'))")
        seen_bars = {tuple(bars())}
        deadline = time.monotonic() + LEVEL_SECONDS
        while time.monotonic() < deadline:
            time.sleep(5)
            seen_bars.add(tuple(bars()))
        last = renders()
        check(isinstance(first, int) and first == last,
              f"{LEVEL_SECONDS} s of level polling render the pill no more: {first} after 1 s, {last} after")
        check(shows() == "recording" and all(len(b) == 7 for b in seen_bars),
              f"the pill still records, its 7 bars drawn: {sorted(seen_bars)[:2]}")
        driver.switch_to.window(main_handle)
        invoke(driver, "cancel_record")
    finally:
        # The session may already have lost its current window as the program ends.
        try:
            driver.quit()
        except Exception as error:
            print(f"...   the WebDriver session ended with {error!r:.120}")
        manager.terminate()
        manager.wait()
    print(f"web_pill_check: {time.monotonic() - started:.1f} s")
    tidy_folder(folder)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main(sys.argv[1])
