#!/usr/bin/python3
"""The diagnostic logs exported from the real program's settings page land
where the save dialog pointed, driven by WebDriver under a window manager,
the dialog answered with xdotool: "Exporter" in the "Application" section
opens the save dialog, a name typed there gets the export (its header, and
a line the check wrote to the daily log just before), and the page says so.

Usage (inside tests/support/with-desktop-session):
    web_log_export_check.py PROGRAM
"""
import sys
import time

from page_checks import check, click_when_enabled, failures, invoke, tidy_folder, wait_until
from signed_in_window import SignedInWindow, toast_texts
from web_export_check import answer_save, click_until_save_dialog, documents_folder, read_saved

EXPORT = "//div[contains(@class,'settings-row')][.//p[.='Logs de diagnostic']]//button[.='Exporter']"
MARK = "le journal de la vérification 5c07"
HEADER = "# Vantrel Desktop logs export — "
DONE = "Logs exportés — joins le fichier à ton ticket support"


def main(program):
    started = time.monotonic()
    window = SignedInWindow(program, "vantrel-web-log-export-")
    documents = documents_folder(window.folder)
    try:
        driver = window.open("/settings?section=desktop")
        main_id = window.main_window()
        written = invoke(driver, "log_write", {"level": "WARN", "message": MARK})
        check(written == {"ok": None}, f"the check's line is written to the daily log: {written}")
        check(bool(wait_until(lambda: MARK in window.daily_log(), 20)), "the daily log holds it")

        click = lambda: click_when_enabled(driver, EXPORT, 30)  # noqa: E731
        clicked = click_until_save_dialog(click, main_id) if main_id is not None else click()
        check(clicked, "'Exporter' of the diagnostic logs is clicked and opens the save dialog")
        if main_id is not None and clicked:
            answer_save(main_id, "journal-support.txt")
        saved = documents / "journal-support.txt"
        check(bool(wait_until(lambda: any(DONE in t for t in toast_texts(driver)), 30)), "the page says the logs were exported")
        on_disk = read_saved(documents, saved.name).decode(errors="replace")
        check(on_disk.startswith(HEADER), f"it is the diagnostic export: {on_disk[:80]!r}")
        check(MARK in on_disk, "with the daily log's lines")
        others = [p.name for p in documents.iterdir() if p.name != saved.name]
        check(not others, f"nothing else was written beside it: {others}")
    finally:
        window.close()
    tidy_folder(window.folder)
    print(f"web: log export window {int(time.monotonic() - started)} s")
    print(f"web log export check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
