#!/usr/bin/python3
"""A recording shortcut the program refuses leaves the old one working, in
the real program's settings page, driven by WebDriver with the keys from
xdotool: in the "Raccourci" section, capture takes "t", which the pause's
Ctrl+Shift+T holds already; the page shows the program's refusal and the
letter "G" again, preferences.json keeps "KeyG", and Ctrl+Shift+G still
sends the recording toggle to the page (Ctrl+Shift+T still the pause),
which brings up the recording page with a recording, paused.
Then "r", which nothing holds, is taken: preferences.json says "KeyR",
Ctrl+Shift+R toggles the recording and Ctrl+Shift+G no longer does.

Usage (inside tests/support/with-desktop-session):
    web_shortcut_check.py PROGRAM
"""
import subprocess
import sys
import time

from page_checks import check, click_when_enabled, failures, invoke, listen, seen_events, tidy_folder, wait_until
from signed_in_window import SignedInWindow, toast_texts

SECTION = "//nav//button[normalize-space(.)='Raccourci']"
CAPTURE = "//button[contains(@class,'settings-shortcut')]"
LETTER = "//kbd[@data-shortcut-letter]"
RECORD = "global-shortcut-toggle-recording"
PAUSE = "global-shortcut-toggle-pause"


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True, timeout=10)


def events(driver):
    return [name for name, _ in seen_events(driver) or []]


def capture(window, letter):
    """Turns capture on and presses the letter in the main window."""
    driver = window.driver
    check(click_when_enabled(driver, CAPTURE), "the shortcut button is clicked")
    capturing = wait_until(lambda: driver.find_element("xpath", CAPTURE).get_attribute("aria-pressed") == "true", 10)
    check(capturing, "capture is on")
    main_id = window.main_window()
    if main_id is not None:
        subprocess.run(["xdotool", "windowactivate", "--sync", str(main_id)], check=False, timeout=10)
    key(letter)


def shown_letter(driver):
    found = driver.find_elements("xpath", LETTER)
    return found[0].text if found else None


def expect_events(driver, keys, wanted, what):
    """Presses the keys; the page's events since then are the wanted ones
    (the last key's event ends the wait, the earlier ones are in order)."""
    before = len(events(driver))
    key(*keys)
    got = wait_until(lambda: events(driver)[before:] if len(events(driver)) - before >= len(wanted) else None, 20)
    check(got == wanted, f"{what}: {events(driver)[before:]}")


def back_to_settings(driver):
    driver.execute_script("window.location.assign('/settings?section=desktop')")
    check(click_when_enabled(driver, SECTION, 30), "the Raccourci section is opened again")
    check(listen(driver, [RECORD, PAUSE]) is True, "the check listens again")


def main(program):
    started = time.monotonic()
    window = SignedInWindow(program, "vantrel-web-shortcut-")
    try:
        driver = window.open("/settings?section=desktop")
        check(click_when_enabled(driver, SECTION, 30), "the Raccourci section is opened")
        check(wait_until(lambda: shown_letter(driver) == "G", 20), f"the shortcut shows G: {shown_letter(driver)}")
        check(listen(driver, [RECORD, PAUSE]) is True, "the check listens to the shortcut events")

        capture(window, "t")
        refusal = wait_until(lambda: next((t for t in toast_texts(driver) if "Raccourci non enregistré" in t), None), 20)
        check(refusal is not None and "enregistrement raccourci échoué" in refusal,
              f"the page shows the program's refusal: {refusal!r}")
        check(wait_until(lambda: shown_letter(driver) == "G", 10), f"the letter G is back: {shown_letter(driver)}")
        stored = (window.preferences_file() or {}).get("recording_shortcut_key", "KeyG")
        check(stored == "KeyG", f"preferences.json keeps KeyG: {stored}")
        expect_events(driver, ["ctrl+shift+g"], [RECORD], "Ctrl+Shift+G still toggles the recording")
        expect_events(driver, ["ctrl+shift+t"], [PAUSE], "Ctrl+Shift+T is still the pause, not the recording")
        # The record keys act from the settings too: the recording page
        # comes up with a recording, paused by the second key.
        check(wait_until(lambda: driver.execute_script("return location.pathname") == "/", 20),
              f"the shortcut brings up the recording page: {driver.execute_script('return location.pathname')}")
        paused = wait_until(lambda: (invoke(driver, "get_status").get("ok") or {}).get("is_paused") is True, 20)
        check(paused, f"the recorder records, paused: {invoke(driver, 'get_status').get('ok')}")
        invoke(driver, "cancel_record")
        back_to_settings(driver)

        capture(window, "r")
        check(wait_until(lambda: shown_letter(driver) == "R", 10), f"the letter R is shown: {shown_letter(driver)}")
        stored = wait_until(lambda: (window.preferences_file() or {}).get("recording_shortcut_key") == "KeyR", 10)
        check(bool(stored), f"preferences.json says KeyR: {(window.preferences_file() or {}).get('recording_shortcut_key')}")
        expect_events(driver, ["ctrl+shift+r"], [RECORD], "Ctrl+Shift+R toggles the recording")
        # T, pressed after G, shows that the presses reached the program.
        expect_events(driver, ["ctrl+shift+g", "ctrl+shift+t"], [PAUSE], "Ctrl+Shift+G no longer does")
    finally:
        try:
            invoke(window.driver, "cancel_record")
        except Exception:
            pass
        window.close()
    tidy_folder(window.folder)
    print(f"web: shortcut window {int(time.monotonic() - started)} s")
    print(f"web shortcut check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
