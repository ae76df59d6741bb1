#!/usr/bin/python3
"""A meeting about to start gets one desktop notification from the real
program's page, and only one, driven by WebDriver with the session bus
watched by dbus-monitor: the stand-in's calendar holds a meeting starting
50 s after the page's first read of it; that read (5 s after sign-in,
forced) gives one Notify with the reminder's title and body; a second read
(the page loaded again: the reminders start over from what they stored)
gives none. A notification the check sends itself after the second read
marks the end of what it could have sent.

Usage (inside tests/support/with-desktop-session):
    web_reminder_check.py PROGRAM
"""
import datetime
import json
import re
import subprocess
import sys
import time

from page_checks import check, failures, invoke, tidy_folder, wait_for_page, wait_until
from signed_in_window import TOKEN, SignedInWindow

EVENT = {"id": "evt-budget-41", "title": "Point budget", "starts_in_s": 50}
BODY = re.compile(r"Voulez-vous utiliser Vantrel pour « Point budget » \((\d\d:\d\d)\) \?")
POLLED = "[upcoming-notif] poll fetched 1 events"
SENT = f"[upcoming-notif] sent (plugin) for {EVENT['id']}"
END_MARK = "fin de la vérification des rappels 9b3e"


def notify_calls(log):
    """The Notify calls dbus-monitor saw: the list of each call's strings."""
    text = log.read_text(errors="replace") if log.exists() else ""
    calls = [block for block in text.split("method call")[1:] if "member=Notify" in block.splitlines()[0]]
    return [re.findall(r'^\s*string "(.*)"$', block, re.M) for block in calls]


def reminders(log):
    return [strings for strings in notify_calls(log) if any(BODY.search(s) for s in strings)]


def calendar_reads(window):
    lines = (window.folder / "backend.jsonl").read_text().splitlines()
    return [dict(e["query_params"]) for e in map(json.loads, lines) if e.get("path") == "/calendar/upcoming-events"]


def minutes_between(first, last):
    """The local "HH:MM" of every minute from first to last."""
    shown, at = set(), first.replace(second=0, microsecond=0)
    while at <= last:
        shown.add(at.strftime("%H:%M"))
        at += datetime.timedelta(minutes=1)
    return shown


def main(program):
    started = time.monotonic()
    window = SignedInWindow(program, "vantrel-web-reminder-")
    log = window.folder / "notify.log"
    monitor = subprocess.Popen(["dbus-monitor", "--session", "interface='org.freedesktop.Notifications',member='Notify'"],
                               stdout=open(log, "w"), stderr=subprocess.DEVNULL)
    try:
        # The monitor has its name (and so its match) once it says so.
        check(bool(wait_until(lambda: "NameAcquired" in log.read_text(errors="replace"), 20)), "dbus-monitor watches the bus")
        window.post("/__calendar/state", {"events": {TOKEN: [EVENT]}})
        opened = datetime.datetime.now()
        driver = window.open("/meetings")

        sent = wait_until(lambda: SENT in window.daily_log(), 60)
        check(bool(sent), "the page sent the reminder after its first read")
        first = wait_until(lambda: reminders(log), 20) or []
        check(len(first) == 1, f"one Notify for the meeting: {first}")
        if first:
            strings = first[0]
            check("Vantrel" in strings, f"titled Vantrel: {strings}")
            time_shown = next(BODY.search(s).group(1) for s in strings if BODY.search(s))
            due = minutes_between(opened + datetime.timedelta(seconds=50), datetime.datetime.now() + datetime.timedelta(seconds=50))
            check(time_shown in due, f"the body gives the meeting's local start: {time_shown} (due {sorted(due)})")
        reads = calendar_reads(window)
        check(reads[:1] == [{"minutes": "35", "force": "true"}], f"the first read asks 35 minutes ahead, forced: {reads}")

        # The page loaded again: its reminders start over, with what they stored.
        driver.execute_script("window.__beforeReload = true; location.reload()")
        wait_for_page(driver, 40, ready="!!window.__VANTREL__ && window.__beforeReload === undefined"
                                        " && document.querySelector('.frame-profile') !== null")
        polled = wait_until(lambda: window.daily_log().count(POLLED) >= 2, 60)
        check(bool(polled), f"the page read the calendar a second time: {calendar_reads(window)}")
        marked = invoke(driver, "plugin:notification|notify", {"options": {"title": "Vantrel", "body": END_MARK}})
        check(marked == {"ok": None}, f"the check's own notification is sent: {marked}")
        check(bool(wait_until(lambda: any(END_MARK in s for c in notify_calls(log) for s in c), 20)),
              "dbus-monitor saw the check's notification")
        after = reminders(log)
        check(len(after) == 1, f"the second read gave no second Notify: {len(after)} in all")
        check(len(calendar_reads(window)) == 2, f"two reads in all: {calendar_reads(window)}")
    finally:
        window.close()
        monitor.terminate()
        monitor.wait()
    tidy_folder(window.folder)
    print(f"web: reminder window {int(time.monotonic() - started)} s")
    print(f"web reminder check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
