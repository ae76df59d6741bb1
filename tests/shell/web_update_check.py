#!/usr/bin/python3
"""The real program's update banner with the real page, driven by WebDriver:
the maker's update site on the stand-in offers 9.9.9, the banner shows the
offer, and "Mettre à jour" on this build without an update key (every
download refused as unsigned) ends in the signature failure's text after
one download: a refused signature is not retried.

Usage (inside tests/support/with-desktop-session):
    web_update_check.py PROGRAM
"""
import json
import sys
import time

from selenium.webdriver.common.by import By

from page_checks import (check, failures, private_folders, start_page_backend, start_program_driver,
                         start_window_manager, stop_helpers, tidy_folder, wait_for_page, wait_until)

ARCHIVE = "/downloads/vantrel-9.9.9.tar.gz"
# Longer than the pause before a second attempt (3 s), with room to spare.
RETRY_WINDOW_S = 10


def requests_to(folder, path):
    lines = (folder / "backend.jsonl").read_text().splitlines()
    return [entry for entry in map(json.loads, lines) if entry.get("path") == path]


def banner_text(driver):
    found = driver.find_elements(By.CSS_SELECTOR, ".notice-banner__text")
    return found[0].text if found else None


def main(program):
    started = time.monotonic()
    folder = private_folders("vantrel-web-update-")
    manager = start_window_manager(folder)
    backend, port = start_page_backend(folder)
    driver = start_program_driver(program, folder, port)
    try:
        wait_for_page(driver)
        driver.execute_script("window.location.assign('/__checks/update-banner')")
        wait_until(lambda: driver.execute_script(
            "return location.pathname === '/__checks/update-banner' && document.querySelector('h1') !== null"), 30)
        # The banner checks 5 s after it is drawn.
        offer = wait_until(lambda: banner_text(driver), 60) or ""
        check(offer.startswith("Version 9.9.9 disponible — Enregistrements plus fiables"),
              f"the banner offers the stand-in's release with its notes' first line: {offer!r}")
        check(len(requests_to(folder, "/releases/latest.json")) >= 1, "the release document came from the maker's site")

        buttons = driver.find_elements(By.XPATH, "//button[normalize-space(.)='Mettre à jour']")
        check(bool(buttons), "the banner offers 'Mettre à jour'")
        if buttons:
            buttons[0].click()
        alert = lambda: "".join(e.text for e in driver.find_elements(By.CSS_SELECTOR, ".notice-banner [role='alert']"))
        failure = wait_until(lambda: alert(), 90) or ""
        check(failure.startswith("Signature de mise à jour invalide."),
              f"the unsigned download is refused with the signature text: {failure!r}")
        check("signature" in failure.split("Détail : ", 1)[-1], f"the detail is the updater's own text: {failure!r}")
        time.sleep(RETRY_WINDOW_S)
        downloads = requests_to(folder, ARCHIVE)
        check(len(downloads) == 1, f"the archive was downloaded once, no second attempt followed: {len(downloads)}")
        retry = driver.find_elements(By.XPATH, "//button[normalize-space(.)='Réessayer']")
        check(bool(retry) and retry[0].is_enabled(), "the button now offers 'Réessayer'")
    finally:
        driver.quit()
        stop_helpers([manager, backend])

    tidy_folder(folder)
    print(f"{'FAIL' if failures else 'PASS'} in {time.monotonic() - started:.1f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
