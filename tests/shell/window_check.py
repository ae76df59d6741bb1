#!/usr/bin/python3
"""The real program's windows under a window manager, its page driven
through the bridge by WebDriver (WebKitWebDriver + Selenium), checked from
outside with xwininfo, xprop, xdotool and wmctrl.

Scenarios (one per run, each in a desktop session of its own):
    pill    the floating pill: its place, its window-manager hints, kept
            above, pinned against moves, resized and closed; a hide to the
            tray that cancels a restore from compact mode
    scale   at GDK_SCALE=2: the window state written in physical pixels, a
            bad state file, and a remembered position above every monitor
    close   the close box: before the page mounted, while it records, idle
    hide    on a fresh data folder, the main window hidden and shown again,
            three times each way (the show/hide shortcut; minimize_to_tray
            then exit_compact_mode): it comes back where it was, frame and
            contents

Usage (inside tests/support/with-desktop-session):
    window_check.py PROGRAM SCENARIO
"""
import json
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

from selenium.webdriver.remote.remote_connection import RemoteConnection

from page_checks import (LISTEN, check, failures, invoke, private_folders, seen_events, start_program_driver,
                         start_window_manager, tidy_folder, wait_for_page, wait_until)

PAGE_LOAD_SECONDS = 30
# A command the session never answers fails after this long, not the test's whole time.
RemoteConnection.set_timeout(PAGE_LOAD_SECONDS)


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout


def window_ids(*search):
    return [int(line) for line in run("xdotool", "search", *search).split()]


def geometry(window_id):
    """The window's absolute position and size, as xwininfo reports them."""
    out = run("xwininfo", "-id", str(window_id))
    if "Absolute upper-left X" not in out:
        return None
    value = lambda name: int(re.search(name + r": +(-?\d+)", out).group(1))
    return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"))


def map_state(window_id):
    match = re.search(r"Map State: (\w+)", run("xwininfo", "-id", str(window_id)))
    return match.group(1) if match else None


def stacking():
    out = run("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
    return [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", out)]


def frame_of(window_id):
    """The window manager's frame around a client (its top-level ancestor)."""
    current = window_id
    while True:
        out = run("xwininfo", "-tree", "-id", str(current))
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", out)
        if not parent or "(the root window)" in out.split("Parent window id:")[1].splitlines()[0]:
            return current
        current = int(parent.group(1), 16)


class Program:
    """One run of the program under a WebDriver session, through a wrapper
    that keeps its exit code and output."""

    def __init__(self, program, folder, name, environment=None, arguments=()):
        # Now and then, while many WebDriver checks run side by side, the
        # session stops answering right after it started, with the program's
        # GTK loop idle (to be looked into). Such a start is said, ended and
        # tried once more.
        try:
            self.start(program, folder / name, name, environment, arguments)
        except Exception as error:
            print(f"...   {name}: the session did not answer ({error!r:.200}); starting again", flush=True)
            self.abandon()
            self.start(program, folder / (name + "-again"), name, environment, arguments)

    def start(self, program, run_folder, name, environment, arguments=()):
        self.folder = run_folder
        self.started = time.monotonic()  # when this run of the program began
        self.folder.mkdir()
        wrapper = self.folder / "program.sh"
        wrapper.write_text(f'#!/bin/sh\n"{program}" "$@" >"{self.folder}/out.txt" 2>"{self.folder}/err.txt"\n'
                           f'echo $? >"{self.folder}/rc.txt"\n')
        wrapper.chmod(0o755)
        saved = dict(os.environ)
        os.environ.update(environment or {})
        # Where a run that hangs got to shows in its output.
        print(f"...   {name}: starting a WebDriver session ({self.folder})", flush=True)
        try:
            self.driver = start_program_driver(wrapper, self.folder, arguments=arguments)
        finally:
            os.environ.clear()
            os.environ.update(saved)
        print(f"...   {name}: session started", flush=True)
        self.driver.set_page_load_timeout(PAGE_LOAD_SECONDS)
        wait_for_page(self.driver)
        self.main_id = wait_until(lambda: window_ids("--name", "^Vantrel$"))[0]

    def abandon(self):
        """Ends the program and its driver."""
        try:
            pid = int((data_folder() / "vantrel.pid").read_text())
        except (OSError, ValueError):
            pid = None
        if pid:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        try:
            self.driver.service.process.kill()
        except Exception:
            pass
        self.exit_code()
        if pid:
            (data_folder() / "vantrel.pid").unlink(missing_ok=True)

    def exit_code(self, seconds=10):
        # The shell creates the file before it writes the code into it.
        rc = self.folder / "rc.txt"
        text = wait_until(lambda: rc.exists() and rc.read_text().strip(), seconds)
        return int(text) if text else None

    def output(self):
        return (self.folder / "out.txt").read_text(errors="replace")

    def errors(self):
        return (self.folder / "err.txt").read_text(errors="replace")

    def end(self):
        try:
            self.driver.quit()
        except Exception:
            pass
        self.exit_code()


def data_folder():
    return Path(os.environ["XDG_DATA_HOME"]) / "vantrel-desktop"


def pill_scenario(program, folder):
    run_ = Program(program, folder, "pill")
    driver = run_.driver
    try:
        driver.execute_async_script(LISTEN, ["compact-mode-changed", "main-window-shown", "main-window-hidden"])
        # A hide to the tray within the restore's first 80 ms: the window
        # stays unmapped and the page hears no change of form.
        driver.execute_script("""
            window.replies = [];
            const invoke = window.__VANTREL__.core.invoke;
            invoke('exit_compact_mode').then((v) => window.replies.push(['exit', v]));
            invoke('minimize_to_tray').then((v) => window.replies.push(['hide', v]));""")
        check(wait_until(lambda: len(driver.execute_script("return window.replies")) == 2, 5),
              "exit_compact_mode and minimize_to_tray both reply")
        time.sleep(0.4)
        check(map_state(run_.main_id) == "IsUnMapped", f"the main window stays unmapped: {map_state(run_.main_id)}")
        events = seen_events(driver)
        check(["main-window-hidden", None] in events and not any(e[0] == "compact-mode-changed" for e in events),
              f"the page heard the hide and no change of form: {events}")

        # The hide brought the pill up.
        pills = wait_until(lambda: [w for w in window_ids("--onlyvisible", "--class", "vantrel")
                                    if w != run_.main_id and map_state(w) == "IsViewable"])
        check(len(pills) == 1, f"one pill window is shown: {pills}")
        if not pills:
            return
        pill = pills[0]
        where = wait_until(lambda: geometry(pill) == (924, 982, 72, 54) and geometry(pill), 5)
        check(where == (924, 982, 72, 54), f"the pill is at (924, 982), 72 x 54: {geometry(pill)}")
        out = run("xdotool", "getwindowgeometry", str(pill))
        check("Position: 924,982" in out and "Geometry: 72x54" in out, f"xdotool agrees: {out.split()}")
        state = run("xprop", "-id", str(pill), "_NET_WM_STATE")
        check("_NET_WM_STATE_ABOVE" in state and "_NET_WM_STATE_SKIP_TASKBAR" in state
              and "_NET_WM_STATE_SKIP_PAGER" in state, f"the pill is above and out of the taskbar: {state.strip()}")
        motif = re.findall(r"0x[0-9a-f]+|\d+", run("xprop", "-id", str(pill), "_MOTIF_WM_HINTS").split("=")[-1])
        check(len(motif) >= 3 and int(motif[0], 0) & 2 and int(motif[2], 0) == 0,
              f"the pill asks for no decorations: {motif}")
        check(invoke(driver, "is_floating_pill_open") == {"ok": True}, "is_floating_pill_open answers true")

        # A window raised over it stays below it.
        other = subprocess.Popen(["xmessage", "-geometry", "300x200+850+900", "over the pill"])
        try:
            other_id = wait_until(lambda: window_ids("--name", "^xmessage$"))
            check(bool(other_id), "a second window opens")
            if other_id:
                subprocess.run(["xdotool", "windowraise", str(other_id[0])])
                subprocess.run(["wmctrl", "-i", "-a", hex(other_id[0])])
                time.sleep(0.3)
                order = stacking()
                check(pill in order and other_id[0] in order and order.index(pill) > order.index(other_id[0]),
                      f"the pill stays above the raised window: {[hex(w) for w in order]}")
        finally:
            other.terminate()
            other.wait()

        # Pinned: a move by 1 px is kept, one by 2 px undone (back to the
        # pin, where the window was neither before nor asked to go).
        subprocess.run(["xdotool", "windowmove", str(pill), "925", "982"])
        kept = wait_until(lambda: geometry(pill)[:2] == (925, 982), 5)
        time.sleep(0.3)
        check(kept and geometry(pill)[:2] == (925, 982), f"a move by 1 px stays: {geometry(pill)}")
        subprocess.run(["xdotool", "windowmove", str(pill), "926", "982"])
        back = wait_until(lambda: geometry(pill)[:2] == (924, 982), 5)
        time.sleep(0.3)
        check(back and geometry(pill)[:2] == (924, 982), f"a move by 2 px is undone: {geometry(pill)}")

        # The page sizes the pill, within its limits.
        check(invoke(driver, "resize_floating_canvas", {"width": 500, "height": 4}) == {"ok": None},
              "resize_floating_canvas replies")
        sized = wait_until(lambda: geometry(pill)[2:] == (252, 8), 5)
        check(sized, f"resize_floating_canvas 500 x 4 gives 252 x 8 (the idle capsule's height): {geometry(pill)}")
        check(geometry(pill)[:2] == (834, 1028), f"keeping its centre and its bottom edge: {geometry(pill)}")

        check(invoke(driver, "close_floating_pill_cmd") == {"ok": None}, "close_floating_pill_cmd replies")
        check(invoke(driver, "resize_floating_canvas", {"width": 100, "height": 60}) ==
              {"err": "fenêtre floating absente"}, "after the close: fenêtre floating absente")
        check(invoke(driver, "is_floating_pill_open") == {"ok": False}, "is_floating_pill_open answers false")
        check(wait_until(lambda: geometry(pill) is None, 5), "the pill window is gone")
    finally:
        run_.end()


def scale_scenario(program, folder):
    state_file = data_folder() / "window_state.json"
    scale = {"GDK_SCALE": "2"}

    first = Program(program, folder, "scale-resize", scale)
    try:
        subprocess.run(["xdotool", "windowsize", str(first.main_id), "2000", "1400"])
        wanted = lambda: state_file.exists() and '"large_size": [\n    2000,\n    1400\n  ]' in state_file.read_text()
        check(wait_until(wanted, 20), "the state file gets the new size")
        tool = subprocess.run(["python3", "-m", "json.tool", str(state_file)], capture_output=True, text=True)
        written = json.loads(tool.stdout) if tool.returncode == 0 else None
        check(written and written["large_size"] == [2000, 1400] and written["large_size_scale"] == 2.0,
              f"1000 x 700 logical is written as [2000, 1400] at 2.0: {written}")
    finally:
        first.end()

    # A bad file: nothing of it is used, the restore takes the built-in size, centred.
    state_file.write_text('{"large_size": [-5, 10]}')
    second = Program(program, folder, "scale-bad-file", scale)
    try:
        second.driver.execute_async_script(LISTEN, ["compact-mode-changed", "main-window-shown"])
        check(invoke(second.driver, "exit_compact_mode") == {"ok": None}, "exit_compact_mode replies")
        events = wait_until(lambda: len(seen_events(second.driver)) >= 2 and seen_events(second.driver), 5)
        check(events == [["compact-mode-changed", False], ["main-window-shown", None]],
              f"the page hears compact-mode-changed (false) then main-window-shown: {events}")
        frame = frame_of(second.main_id)
        placed = wait_until(lambda: geometry(second.main_id)[2:] == (2400, 1700) and geometry(second.main_id), 5)
        check(placed, f"1200 x 850 logical: {geometry(second.main_id)}")
        # The size centred is the window's own; the window manager's frame
        # adds its title bar and borders.
        outer = geometry(frame)
        check(outer and abs(outer[0] - (3840 - outer[2]) / 2) <= 15 and abs(outer[1] - (2160 - outer[3]) / 2) <= 15,
              f"centred on the monitor: {outer}")
    finally:
        second.end()

    # A window moved above every monitor is remembered there, and the
    # restore does not use that position.
    third = Program(program, folder, "scale-above", scale)
    try:
        subprocess.run(["xdotool", "windowmove", str(third.main_id), "100", "-50"])
        above = lambda: (json.loads(state_file.read_text()).get("large_position") or [0, 0])[1] < 0
        check(wait_until(above, 5), f"the state file has the position above the monitor: {state_file.read_text()}")
        x, y = json.loads(state_file.read_text())["large_position"]
        check(invoke(third.driver, "exit_compact_mode") == {"ok": None}, "exit_compact_mode replies")
        line = f"[WINDOW] Position sauvegardée ({x},{y}) hors écran — centrage"
        check(wait_until(lambda: line in third.output(), 5), f"the program says it centres: {line}")
        outer = wait_until(lambda: geometry(frame_of(third.main_id))[:2] == (720, 230)
                           and geometry(frame_of(third.main_id)), 5)
        check(outer, f"and centres the window: {geometry(frame_of(third.main_id))}")
    finally:
        third.end()


def close_scenario(program, folder):
    # Before the page reported itself mounted: the close quits, with its two lines.
    early = Program(program, folder, "close-unmounted")
    subprocess.run(["wmctrl", "-c", "Vantrel"])
    check(early.exit_code() == 0, f"a close before notify_frontend_ready exits 0: {early.exit_code(0)}")
    check("[CLOSE] frontend non monté → fermeture native autorisée (pas de prevent_close)" in early.errors(),
          "the standard error says why")
    logs = "".join(p.read_text(errors="replace") for p in (data_folder() / "logs").glob("*.log"))
    check("[warn] [CLOSE] frontend non monté (OOM/page blanche probable) → fermeture native" in logs,
          "the daily log has the warning")
    early.end()

    mounted = Program(program, folder, "close-mounted")
    driver = mounted.driver
    try:
        driver.execute_async_script(LISTEN, ["main-window-close-requested"])
        check(invoke(driver, "notify_frontend_ready") == {"ok": None}, "notify_frontend_ready replies")
        check(invoke(driver, "set_recording_active", {"active": True}) == {"ok": None}, "set_recording_active replies")
        subprocess.run(["wmctrl", "-c", "Vantrel"])
        events = wait_until(lambda: seen_events(driver), 5)
        check(events == [["main-window-close-requested", {"close_to_tray": False}]],
              f"while recording the page is asked: {events}")
        check(map_state(mounted.main_id) == "IsViewable" and mounted.exit_code(0.3) is None,
              "and the window stays")
        invoke(driver, "set_recording_active", {"active": False})
        subprocess.run(["wmctrl", "-c", "Vantrel"])
        check(mounted.exit_code() == 0, f"an idle close exits 0: {mounted.exit_code(0)}")
    finally:
        mounted.end()


def placed(window_id):
    """The client's and its frame's geometry, as xwininfo reports them."""
    return geometry(window_id), geometry(frame_of(window_id))


def hide_scenario(program, folder):
    check(not data_folder().exists(), "a fresh data folder")
    run_ = Program(program, folder, "hide")
    driver = run_.driver
    try:
        main = run_.main_id
        # Where the window manager put it, once it stays there.
        first = wait_until(lambda: map_state(main) == "IsViewable" and placed(main), 10)
        time.sleep(0.5)
        first = placed(main)
        print(f"...   at the start: window {first[0]}, frame {first[1]}", flush=True)

        # The waits are against a window that never goes or comes back: on a
        # busy machine the shortcut's show took over 5 s to be mapped.
        def hidden():
            return wait_until(lambda: map_state(main) == "IsUnMapped", 20)

        def shown():
            # Shown, and no longer moving (the window manager may take a
            # moment over the frame).
            if not wait_until(lambda: map_state(main) == "IsViewable", 20):
                return None
            previous = None
            for _ in range(20):
                time.sleep(0.1)
                now = placed(main)
                if now == previous:
                    return now
                previous = now
            return previous

        def by_shortcut():
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+h"], check=True, timeout=10)

        ways = (
            ("the show/hide shortcut", by_shortcut, by_shortcut),
            ("minimize_to_tray, then exit_compact_mode",
             lambda: invoke(driver, "minimize_to_tray"), lambda: invoke(driver, "exit_compact_mode")),
        )
        for name, hide, show in ways:
            for turn in range(1, 4):
                hide()
                check(hidden(), f"{name}, turn {turn}: the window is hidden")
                show()
                again = shown()
                check(again == first, f"{name}, turn {turn}: shown where it was: {again} (was {first})")
    finally:
        run_.end()


def main(program, scenario):
    folder = private_folders("vantrel-windows-")
    manager = start_window_manager(folder)
    try:
        {"pill": pill_scenario, "scale": scale_scenario, "close": close_scenario,
         "hide": hide_scenario}[scenario](program, folder)
    finally:
        manager.terminate()
        manager.wait()
        tidy_folder(folder)
    print(f"window check ({scenario}): {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
