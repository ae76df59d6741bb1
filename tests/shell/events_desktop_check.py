#!/usr/bin/python3
"""The desktop's events, each set off by its real trigger in
the real program, and seen by both of its pages: the main window's and the
floating pill's (event_table.BothPages). One program, started once under
WebDriver, under openbox, with the stand-in tray host on the session bus:

    pill-sounds-changed        set_floating_pill_sounds true, then false
    compact-mode-changed       exit_compact_mode (false, then main-window-shown)
    main-window-hidden         minimize_to_tray; the tray's "Masquer"
    main-window-shown          the tray's "Afficher Vantrel"
    tray-*-recording           the tray's four recording entries, clicked over
                               com.canonical.dbusmenu, each enabled by the
                               state set_recording_active gave the menu
    main-window-close-requested  the close box (wmctrl) while the page is
                               mounted and a recording active, with
                               "Minimiser dans le tray" off
    main-window-hidden         also the close box with the preference on
    global-shortcut-toggle-*   xdotool key ctrl+shift+g, ctrl+shift+t
    second-instance-launched   a second launch handed over through the
                               single-instance socket (the array); a launch
                               that cannot reach the socket but finds the
                               instance lock taken, which leaves "wake.json"
                               (the WakeSignal object); a "wake.json" written
                               here (the object as written); a stale one
                               (no event)
    deep-link                  xdg-open vantrel://meetings/42

Each row's event reaches each page once. The pill stays open throughout:
no trigger here closes it (minimize_to_tray shows it, the others leave it),
which the check also says. At the end it is closed through the program
before WebDriver's end: with the pill open that end fails
(NoSuchWindowException) and leaves the program running.

Usage (inside tests/support/with-desktop-session):
    events_desktop_check.py PROGRAM
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import dbus

from event_table import BothPages, print_table
from page_checks import check, failures, invoke, start_window_manager, stop_helpers, wait_until
from tray_check import Lines, TrayItem, expected_menu, menu_shape
from window_check import Program, data_folder, map_state

HERE = Path(__file__).resolve().parent
WATCHER = HERE.parent / "support" / "status_notifier_watcher.py"


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def entry_enabled(tray, label):
    return next((e["enabled"] for e in tray.entries() if e["label"] == label), None)


def click_when_enabled(tray, label):
    """Clicks the entry once the menu has it enabled; says whether it was."""
    enabled = wait_until(lambda: entry_enabled(tray, label), 20)
    check(enabled is True, f"the tray's \"{label}\" is enabled")
    return check(tray.click(label), f"the host clicks \"{label}\"")


def set_recording(driver, active, paused=False, tray=None):
    """The shell's recording state; with `tray`, until the host reads the menu it gives."""
    reply = invoke(driver, "set_recording_active", {"active": active, "paused": paused})
    check(reply == {"ok": None}, f"set_recording_active {active}/{paused} replies null: {reply}")
    if tray:
        shape = wait_until(lambda: menu_shape(tray.entries()) == expected_menu(active, paused), 20)
        check(shape, f"the host reads the menu of that state: {menu_shape(tray.entries())}")


def row(pages, event, trigger, matches, since, seconds=30):
    """A table row whose trigger sends the event once to each page."""
    got = pages.expect_row(event, trigger, matches, since, seconds)
    counts = {page: len(payloads) for page, payloads in got.items()}
    check(counts == {"main": 1, "pill": 1}, f"{event} ← {trigger}: once on each page: {counts}")


def in_order(pages, first, second, since):
    """Each page received `first` before `second` after `since`."""
    result = {}
    for handle in pages.handles():
        names = [name for name, _ in pages.seen(handle)[since.get(handle, 0):]]
        result[pages.name_of(handle)] = first in names and second in names and names.index(first) < names.index(second)
    return result


def pill_is_open(pages):
    return pages.pill in pages.driver.window_handles and invoke(pages.driver, "is_floating_pill_open") == {"ok": True}


def windows_rows(pages, run, tray):
    driver = pages.driver
    # The pill's sounds: the new setting, each way.
    for enabled in (True, False):
        mark = pages.mark()
        check(invoke(driver, "set_floating_pill_sounds", {"enabled": enabled}) == {"ok": None},
              f"set_floating_pill_sounds {enabled} replies null")
        row(pages, "pill-sounds-changed", f"set_floating_pill_sounds {json.dumps(enabled)}", enabled, mark)

    # Compact mode left: false, then the window shown.
    mark = pages.mark()
    check(invoke(driver, "exit_compact_mode") == {"ok": None}, "exit_compact_mode replies null")
    row(pages, "compact-mode-changed", "exit_compact_mode", False, mark)
    row(pages, "main-window-shown", "exit_compact_mode", None, mark)
    order = in_order(pages, "compact-mode-changed", "main-window-shown", mark)
    check(all(order.values()), f"compact-mode-changed comes before main-window-shown on both pages: {order}")

    # Hidden to the tray by the command, shown and hidden by the tray's entries.
    mark = pages.mark()
    check(invoke(driver, "minimize_to_tray") == {"ok": None}, "minimize_to_tray replies null")
    row(pages, "main-window-hidden", "minimize_to_tray", None, mark)
    check(wait_until(lambda: map_state(run.main_id) == "IsUnMapped", 20), "the main window is unmapped")
    check(pill_is_open(pages), "the pill is still open (minimize_to_tray shows it)")

    mark = pages.mark()
    if click_when_enabled(tray, "Afficher Vantrel"):
        row(pages, "main-window-shown", "tray \"Afficher Vantrel\"", None, mark)
        check(wait_until(lambda: map_state(run.main_id) == "IsViewable", 20), "the main window is mapped")

    mark = pages.mark()
    if click_when_enabled(tray, "Masquer"):
        row(pages, "main-window-hidden", "tray \"Masquer\"", None, mark)
        check(wait_until(lambda: map_state(run.main_id) == "IsUnMapped", 20), "the main window is unmapped")


def tray_rows(pages, run, tray):
    driver = pages.driver
    # Idle: "Démarrer" shows the (hidden) main window first, then says so.
    set_recording(driver, False, tray=tray)
    mark = pages.mark()
    if click_when_enabled(tray, "Démarrer l'enregistrement"):
        row(pages, "tray-start-recording", "tray \"Démarrer l'enregistrement\" (idle, window hidden)", None, mark)
        row(pages, "main-window-shown", "tray \"Démarrer l'enregistrement\"", None, mark)
        order = in_order(pages, "main-window-shown", "tray-start-recording", mark)
        check(all(order.values()), f"the window is shown before tray-start-recording on both pages: {order}")
        check(wait_until(lambda: map_state(run.main_id) == "IsViewable", 20), "the main window is mapped")

    for active, paused, label, event in ((True, False, "Pause", "tray-pause-recording"),
                                         (True, True, "Reprendre", "tray-resume-recording"),
                                         (True, False, "Arrêter l'enregistrement", "tray-stop-recording")):
        set_recording(driver, active, paused, tray=tray)
        mark = pages.mark()
        state = "recording, paused" if paused else "recording"
        if click_when_enabled(tray, label):
            row(pages, event, f"tray \"{label}\" ({state})", None, mark)


def set_close_to_tray(driver, on):
    preferences = invoke(driver, "get_desktop_preferences").get("ok")
    check(isinstance(preferences, dict), f"get_desktop_preferences answers the record: {preferences}")
    if isinstance(preferences, dict):
        preferences["close_to_tray"] = on
        reply = invoke(driver, "set_desktop_preferences", {"preferences": preferences})
        check(reply == {"ok": None}, f"close_to_tray {on} is kept: {reply}")


def close_row(pages, run, tray):
    driver = pages.driver
    # The page mounted, a recording active, "Minimiser dans le tray" off: the
    # close is refused and the page asked.
    check(invoke(driver, "notify_frontend_ready") == {"ok": None}, "notify_frontend_ready replies null")
    set_close_to_tray(driver, False)
    set_recording(driver, True)
    check(map_state(run.main_id) == "IsViewable", "the main window is shown before its close")
    mark = pages.mark()
    subprocess.run(["wmctrl", "-i", "-c", hex(run.main_id)], check=True)
    row(pages, "main-window-close-requested", "close box (wmctrl -c), mounted and recording",
                     {"close_to_tray": False}, mark)
    time.sleep(0.3)
    check(map_state(run.main_id) == "IsViewable" and run.exit_code(0) is None, "the window and the program stay")

    # The preference on (its default) with the tray host there: the close box
    # hides the window to the tray, recording or not, and the program stays.
    set_close_to_tray(driver, True)
    for recording in (True, False):
        set_recording(driver, recording)
        mark = pages.mark()
        subprocess.run(["wmctrl", "-i", "-c", hex(run.main_id)], check=True)
        row(pages, "main-window-hidden", f"close box (wmctrl -c), tray host, {'recording' if recording else 'idle'}",
            None, mark)
        check(wait_until(lambda: map_state(run.main_id) != "IsViewable", 20) and run.exit_code(0) is None,
              "the window goes to the tray and the program stays")
        if tray:
            mark = pages.mark()
            check(tray.click("Afficher Vantrel"), "the host clicks \"Afficher Vantrel\"")
            row(pages, "main-window-shown", "tray \"Afficher Vantrel\" after the close box", None, mark)
            check(wait_until(lambda: map_state(run.main_id) == "IsViewable", 20), "the main window is back")


def shortcut_rows(pages):
    for keys, event in (("ctrl+shift+g", "global-shortcut-toggle-recording"),
                        ("ctrl+shift+t", "global-shortcut-toggle-pause")):
        mark = pages.mark()
        key(keys)
        row(pages, event, f"xdotool key {keys}", None, mark)


def second_instance_rows(pages, program, folder):
    driver = pages.driver
    set_recording(driver, False)
    # Through the single-instance socket: the arguments, the program first.
    mark = pages.mark()
    started = time.monotonic()
    second = subprocess.run([program, "alpha", "deux mots"], cwd=folder, capture_output=True, timeout=15)
    took = time.monotonic() - started
    check(second.returncode == 0, f"the second launch ends with 0: {second.returncode} in {took:.2f} s")
    row(pages, "second-instance-launched", "second launch `PROGRAM alpha 'deux mots'` (socket)",
                     [program, "alpha", "deux mots"], mark)
    row(pages, "main-window-shown", "second launch (socket)", None, mark)

    # A link opened by the desktop: a second process, handed over, forwarded.
    mark = pages.mark()
    opened = subprocess.run(["xdg-open", "vantrel://meetings/42"], capture_output=True, text=True, timeout=20)
    check(opened.returncode == 0, f"xdg-open hands the link to the program: {opened.returncode} {opened.stderr[-200:]}")
    row(pages, "deep-link", "xdg-open vantrel://meetings/42", "vantrel://meetings/42", mark)
    row(pages, "second-instance-launched", "xdg-open vantrel://meetings/42 (socket)",
                     lambda p: isinstance(p, list) and p[1:] == ["vantrel://meetings/42"], mark)

    # A launch that cannot reach the socket (a runtime folder of its own)
    # finds the instance lock taken and leaves "wake.json".
    lonely_runtime = folder / "rt2"
    lonely_runtime.mkdir(mode=0o700)
    mark = pages.mark()
    before_ms = int(time.time() * 1000)
    refused = subprocess.run([program, "beta"], cwd=folder, capture_output=True, text=True, timeout=20,
                             env=dict(os.environ, XDG_RUNTIME_DIR=str(lonely_runtime)))
    after_ms = int(time.time() * 1000)
    check(refused.returncode == 0 and "wake.json déposé" in refused.stderr,
          f"a launch without the socket leaves wake.json and ends with 0: {refused.returncode} {refused.stderr[-300:]!r}")
    landed = time.monotonic()

    def wake_signal(payload):
        return (isinstance(payload, dict) and sorted(payload) == ["args", "cwd", "timestamp_ms"]
                and payload["args"] == [program, "beta"] and payload["cwd"] == str(folder)
                and before_ms <= payload["timestamp_ms"] <= after_ms)

    row(pages, "second-instance-launched", "launch without the socket, instance lock taken → wake.json",
                     wake_signal, mark, seconds=5)
    took = time.monotonic() - landed
    # WebDriver hands objects back with their keys in no set order; the page has the file's.
    keys = {pages.name_of(h): last_payload_keys(pages, h, "second-instance-launched") for h in pages.handles()}
    check(all(k == ["args", "cwd", "timestamp_ms"] for k in keys.values()),
          f"each page has the object's keys in the file's order: {keys}")
    check(took < 5, f"read within 5 s of its writing: {took:.2f} s")
    check(not (data_folder() / "wake.json").exists(), "the wake file is removed")

    # A wake file written here, as the refused launch writes it.
    signal = {"args": ["/opt/vantrel/vantrel", "--écrit-par-le-test"], "cwd": None,
              "timestamp_ms": int(time.time() * 1000)}
    mark = pages.mark()
    write_wake_file(signal)
    written = time.monotonic()
    row(pages, "second-instance-launched", "wake.json written into the data folder", signal, mark, seconds=5)
    check(time.monotonic() - written < 5, f"read within 5 s: {time.monotonic() - written:.2f} s")

    # One written 10 s ago: removed, no event.
    mark = pages.mark()
    write_wake_file(dict(signal, timestamp_ms=int(time.time() * 1000) - 10_000))
    check(wait_until(lambda: not (data_folder() / "wake.json").exists(), 3), "a stale wake file is removed")
    time.sleep(0.3)
    late = pages.payloads("second-instance-launched", mark)
    check(not late["main"] and not late["pill"], f"a stale wake file gives no event: {late}")


def last_payload_keys(pages, handle, event):
    pages.driver.switch_to.window(handle)
    try:
        return pages.driver.execute_script("""
            const last = window.seenEvents.filter((e) => e[0] === arguments[0]).at(-1);
            return last && last[1] && typeof last[1] === 'object' ? Object.keys(last[1]) : null;""", event)
    finally:
        pages.driver.switch_to.window(pages.main)


def write_wake_file(signal):
    # Whole or not at all: the watcher may look at any moment.
    temporary = data_folder() / "wake.json.test.tmp"
    temporary.write_text(json.dumps(signal, ensure_ascii=False, indent=2))
    os.replace(temporary, data_folder() / "wake.json")


def main(program):
    began = time.monotonic()
    program = str(Path(program).resolve())
    # Short: the single-instance socket's path must fit in 108 bytes.
    folder = Path(tempfile.mkdtemp(prefix="vtl-ev-"))
    for name in ("XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
        path = folder / name.lower()
        path.mkdir(mode=0o700)
        os.environ[name] = str(path)
    helpers = []
    run = None
    try:
        helpers.append(start_window_manager(folder))
        watcher_log = folder / "watcher.log"
        helpers.append(subprocess.Popen(["/usr/bin/python3", str(WATCHER)], stdout=open(watcher_log, "w")))
        watcher_lines = Lines(watcher_log)
        check(wait_until(lambda: watcher_lines.matching("ready")), "the tray host's stand-in is on the bus")

        run = Program(program, folder, "program")
        pages = BothPages(run.driver)
        if pages.pill:
            all_rows(pages, run, program, folder, watcher_lines)
    except Exception as error:
        check(False, f"the check ran to its end: {error!r}"[:400])
    finally:
        print_table()
        if run:
            # With the pill open, WebDriver's end fails on its window
            # (NoSuchWindowException) and leaves the program running: the
            # pill is closed through the program first, then the main
            # window's close (idle) ends it.
            try:
                set_recording(run.driver, False)
                check(invoke(run.driver, "close_floating_pill_cmd") == {"ok": None}, "the pill closes at the end")
            except Exception as error:
                check(False, f"the end's preparation: {error!r}"[:300])
            run.end()
            check(run.exit_code(0) == 0, f"the program ends with 0 when the session closes: {run.exit_code(0)}")
        stop_helpers(helpers)
        if failures and run:
            for name in ("out.txt", "err.txt"):
                path = run.folder / name
                if path.exists():
                    print(f"--- program's {name}:\n" + path.read_text(errors="replace")[-3000:])
        shutil.rmtree(folder, ignore_errors=True)
    print(f"events desktop check: {len(failures)} failure(s) in {time.monotonic() - began:.1f} s")
    return 1 if failures else 0


def all_rows(pages, run, program, folder, watcher_lines):
    # A start that Program tried again left its first item behind, on a name now gone.
    bus = dbus.SessionBus()
    registered = wait_until(lambda: [line.split(" ", 2)[1:] for _, line in watcher_lines.lines()
                                     if line.startswith("item ") and bus.name_has_owner(line.split(" ", 2)[1])])
    check(len(registered) == 1, f"the tray host sees the program's item: {registered}")
    tray = TrayItem(*registered[0]) if registered else None
    if tray:
        windows_rows(pages, run, tray)
        tray_rows(pages, run, tray)
    close_row(pages, run, tray)
    shortcut_rows(pages)
    second_instance_rows(pages, program, folder)
    check(pill_is_open(pages), "the pill was open from the first row to the last")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
