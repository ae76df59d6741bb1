#!/usr/bin/python3
"""An edit of the desktop preferences from the real program's settings page
keeps what the program changed natively after the page read them, driven by
WebDriver: with the "Application" section drawn, a second WebDriver call
silences Zoom natively (preferences.json changes behind the page's copy),
then the page's tray switch is clicked; preferences.json (read with
python3 -m json.tool) holds the new switch and still the silenced Zoom.
Then Teams is snoozed natively and the page sets "Jamais" for Microsoft
Teams: all three native changes and both page edits are in the file.

Usage (inside tests/support/with-desktop-session):
    web_preferences_check.py PROGRAM
"""
import sys
import time

from page_checks import check, click_when_enabled, failures, invoke, tidy_folder, wait_until
from signed_in_window import SignedInWindow

TRAY = "//button[@role='switch'][@aria-label='Minimiser dans le tray']"
TEAMS_NEVER = "//button[@aria-label='Microsoft Teams : Jamais']"


def main(program):
    started = time.monotonic()
    window = SignedInWindow(program, "vantrel-web-preferences-")
    try:
        driver = window.open("/settings?section=desktop")
        switch = window.element(TRAY)
        check(switch is not None, "the Application section is drawn with its tray switch")
        before = switch.get_attribute("aria-checked") if switch else None
        check(before == "true", f"the tray switch starts on (the default): {before}")

        # What the meeting notices do while the page is open.
        silenced = invoke(driver, "silence_app_notifications", {"appName": "Zoom"})
        check(silenced == {"ok": None}, f"Zoom is silenced natively: {silenced}")
        on_disk = window.preferences_file() or {}
        check(on_disk.get("silenced_apps") == ["Zoom"], f"preferences.json has the silenced Zoom: {on_disk.get('silenced_apps')}")

        check(click_when_enabled(driver, TRAY), "the tray switch is clicked")
        written = wait_until(lambda: (window.preferences_file() or {}).get("close_to_tray") is False and window.preferences_file(), 20)
        check(bool(written), f"preferences.json holds the switched-off tray: {written}")
        written = written or {}
        check(written.get("silenced_apps") == ["Zoom"],
              f"and still the Zoom the program silenced after the page's read: {written.get('silenced_apps')}")
        shown = wait_until(lambda: driver.find_elements("xpath", "//button[contains(@class,'settings-chip')][.='Zoom']"), 10)
        check(bool(shown), "the page now shows Zoom among the silenced applications")

        snoozed = invoke(driver, "snooze_app_notifications", {"appName": "Teams", "minutes": 30})
        check(snoozed == {"ok": None}, f"Teams is snoozed natively: {snoozed}")
        until = (window.preferences_file() or {}).get("snoozed_until_ms", {}).get("teams")
        check(isinstance(until, int) and until > time.time() * 1000, f"preferences.json has the snooze: {until}")
        check(click_when_enabled(driver, TEAMS_NEVER), "'Jamais' is chosen for Microsoft Teams")
        written = wait_until(lambda: (window.preferences_file() or {}).get("auto_record_apps") == {"microsoft teams": "never"}
                             and window.preferences_file(), 20) or {}
        check(written.get("auto_record_apps") == {"microsoft teams": "never"},
              f"preferences.json holds the choice: {written.get('auto_record_apps')}")
        kept = {"close_to_tray": written.get("close_to_tray"), "silenced_apps": written.get("silenced_apps"),
                "teams snooze": written.get("snoozed_until_ms", {}).get("teams")}
        check(kept == {"close_to_tray": False, "silenced_apps": ["Zoom"], "teams snooze": until},
              f"with the earlier edit and both native changes kept: {kept}")
    finally:
        window.close()
    tidy_folder(window.folder)
    print(f"web: preferences window {int(time.monotonic() - started)} s")
    print(f"web preferences check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
