#!/usr/bin/python3
"""The pill's level poll keeps its rhythm while the main page shows a file in
a file manager that takes its time: the real program under WebDriver and
openbox, a stand-in org.freedesktop.FileManager1 on the session's bus whose
ShowItems answers after 3 s.

- the floating pill polls get_mic_audio_level and get_system_audio_level
  every 50 ms, as the page does while recording, and keeps the time of
  each call and of its reply;
- the main page calls open_path_in_finder on an existing file;
- the call replies null only once the stand-in has answered, the stand-in
  was asked exactly once, with the file's URI, and nothing fell back to
  xdg-open;
- over the whole wait, no gap between two successive replies of either level
  command is longer than 1 s: a call that held the GTK thread would leave a
  gap of the file manager's 3 s, and a busy machine may delay one reply by a
  few hundred milliseconds.

Usage (inside tests/support/with-desktop-session):
    finder_poll_check.py PROGRAM
"""
import json
import subprocess
import sys
import time

from selenium.webdriver.remote.remote_connection import RemoteConnection

from event_table import BothPages
from page_checks import check, failures, private_folders, start_window_manager, tidy_folder, wait_until
from window_check import Program

ANSWER_AFTER_MS = 3000
LONGEST_GAP_MS = 1000
POLL_MS = 50
# A command the session never answers fails after this long.
RemoteConnection.set_timeout(30)

LEVEL_COMMANDS = ("get_mic_audio_level", "get_system_audio_level")

# The stand-in file manager: owns the name, prints one JSON line per call
# and one when it answers, ANSWER_AFTER_MS after the call, without holding
# its own loop in the meantime.
FILE_MANAGER = r"""
import json, sys, time
import dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.FileManager1", bus, do_not_queue=True)

def say(**line):
    print(json.dumps(line), flush=True)

class FileManager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="",
                         async_callbacks=("reply", "error"))
    def ShowItems(self, uris, startup_id, reply, error):
        say(call=[str(u) for u in uris], startup_id=str(startup_id), at=time.monotonic())
        def answer():
            # Taken before the reply goes out: the program cannot have the
            # answer any earlier.
            answered = time.monotonic()
            reply()
            say(answered=answered)
            return False
        GLib.timeout_add(int(sys.argv[1]), answer)

FileManager(bus, "/org/freedesktop/FileManager1")
say(owned=True)
GLib.MainLoop().run()
"""

# In the pill's page: both level commands every POLL_MS, each call's time
# and its reply's kept, [sent, replied], on the clock both pages share
# (time origin + performance.now()).
START_POLL = """
    const [names, period] = arguments;
    const invoke = window.__VANTREL__.core.invoke;
    const now = () => performance.timeOrigin + performance.now();
    window.levelReplies = {};
    window.levelErrors = [];
    for (const name of names) window.levelReplies[name] = [];
    window.levelPoll = setInterval(() => {
        for (const name of names) {
            const sent = now();
            invoke(name).then(() => window.levelReplies[name].push([sent, now()]),
                              (error) => window.levelErrors.push(name + ': ' + String(error)));
        }
    }, period);
"""

STOP_POLL = """
    clearInterval(window.levelPoll);
    return {replies: window.levelReplies, errors: window.levelErrors};
"""

# In the main page: the call, with its start and its reply on the same clock.
TIMED_INVOKE = """
    const done = arguments[arguments.length - 1];
    const now = () => performance.timeOrigin + performance.now();
    const started = now();
    window.__VANTREL__.core.invoke(arguments[0], arguments[1]).then(
        (value) => done({ok: value, started, replied: now()}),
        (error) => done({err: String(error), started, replied: now()}));
"""


def rounded(ms):
    return None if ms is None else round(ms)


def longest_gap(times, start, end):
    """The longest wait between two successive times over [start, end],
    counting the last time before `start` and the first after `end`."""
    before = [t for t in times if t <= start][-1:]
    inside = [t for t in times if start < t < end]
    after = [t for t in times if t >= end][:1]
    span = before + inside + after
    if len(span) < 2 or not before or not after:
        return None
    return max(b - a for a, b in zip(span, span[1:]))


def poll_through_one_call(driver, pages, target):
    """The pill polls while the main page's open_path_in_finder waits; the
    call's reply and, per level command, its longest reply gap and what
    explains it."""
    driver.switch_to.window(pages.pill)
    driver.execute_script(START_POLL, list(LEVEL_COMMANDS), POLL_MS)
    check(wait_until(lambda: all(len(times) >= 3 for times in
                                 driver.execute_script("return window.levelReplies").values()), 5),
          "the pill's level poll runs")
    driver.switch_to.window(pages.main)
    call = driver.execute_async_script(TIMED_INVOKE, "open_path_in_finder", {"path": str(target)})
    call["seen_at"] = time.monotonic()
    driver.switch_to.window(pages.pill)
    # Up to the first reply of each after the call's end.
    wait_until(lambda: all(any(t >= call["replied"] for _, t in times) for times in
                           driver.execute_script("return window.levelReplies").values()), 2)
    polled = driver.execute_script(STOP_POLL)
    driver.switch_to.window(pages.main)
    check(not polled["errors"], f"every level call of the pill replies: {polled['errors'][:3]}")
    gaps = {}
    for name in LEVEL_COMMANDS:
        level_calls = polled["replies"][name]
        during = [(sent, replied) for sent, replied in level_calls if call["started"] < replied < call["replied"]]
        gaps[name] = {
            "gap": longest_gap(sorted(r for _, r in level_calls), call["started"], call["replied"]),
            "replies": len(during),
            "slowest": max((replied - sent for sent, replied in during), default=None),
            "timer": longest_gap(sorted(s for s, _ in level_calls), call["started"], call["replied"]),
        }
    return call, gaps


def check_finder_keeps_the_poll(program, folder, file_manager):
    owned = json.loads(file_manager.stdout.readline() or "{}")
    if not check(owned.get("owned") is True, "the stand-in file manager owns org.freedesktop.FileManager1"):
        return
    run = Program(program, folder, "finder-poll")
    try:
        driver = run.driver
        pages = BothPages(driver)
        if not pages.pill:
            return
        target = folder / "compte rendu.wav"
        target.write_bytes(b"RIFF")
        call, gaps = poll_through_one_call(driver, pages, target)
        calls = [(target, call)]
        worst = max((g["gap"] if g["gap"] is not None else float("inf")) for g in gaps.values())
        print(f"...   longest reply gap {rounded(worst)} ms, slowest reply "
              f"{rounded(max((g['slowest'] or 0) for g in gaps.values()))} ms, longest wait of the poll's "
              f"timer {rounded(max((g['timer'] or 0) for g in gaps.values()))} ms", flush=True)
        for target, call in calls:
            check(call.get("ok", "no reply") is None and "err" not in call,
                  f"open_path_in_finder replies null: {call}")
        took = calls[-1][1]["replied"] - calls[-1][1]["started"]
        for name, g in gaps.items():
            check(g["gap"] is not None and g["gap"] <= LONGEST_GAP_MS,
                  f"{name}: over the {took:.0f} ms of the call, the pill's longest gap between replies is "
                  f"{rounded(g['gap'])} ms (at most {LONGEST_GAP_MS}); {g['replies']} replies meanwhile, "
                  f"the slowest after {rounded(g['slowest'])} ms, the poll's longest wait between two calls "
                  f"{rounded(g['timer'])} ms")

        file_manager.terminate()
        lines = [json.loads(line) for line in file_manager.communicate(timeout=10)[0].splitlines() if line]
        asked = [line["call"] for line in lines if "call" in line]
        answered = [line["answered"] for line in lines if "answered" in line]
        check(asked == [[target.as_uri()] for target, _ in calls],
              f"the file manager is asked once per call, with the file's URI: {asked}")
        check(len(answered) == len(calls) and
              all(at <= call["seen_at"] and call["replied"] - call["started"] >= ANSWER_AFTER_MS - 50
                  for at, (_, call) in zip(answered, calls)),
              f"the call replies only once the file manager has answered: after {took:.0f} ms")
        check("ShowItems indisponible" not in run.errors(), "the program did not fall back to opening the folder")
    finally:
        run.end()


def main(program):
    folder = private_folders("vantrel-finder-poll-")
    manager = start_window_manager(folder)
    file_manager = subprocess.Popen(["/usr/bin/python3", "-c", FILE_MANAGER, str(ANSWER_AFTER_MS)],
                                    stdout=subprocess.PIPE, text=True)
    try:
        check_finder_keeps_the_poll(program, folder, file_manager)
    finally:
        if file_manager.poll() is None:
            file_manager.terminate()
            file_manager.wait()
        manager.terminate()
        manager.wait()
        tidy_folder(folder)
    print(f"finder poll check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    # A check that failed and ended the run early returns nothing: the run
    # still fails.
    sys.exit(main(sys.argv[1]) or (1 if failures else 0))
