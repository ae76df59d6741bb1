#!/usr/bin/python3
"""The recording page in the real program with the real page and a real
microphone (the audio fixture), driven by WebDriver: signed in through the
credential store, "Enregistrer", five seconds of recording, "Terminer", a
title, "Sauvegarder"; the page lands on the meetings, the native recorder has
stopped, and queue.json holds one job more, with that title.

Usage (inside tests/support/with-desktop-session and tests/support/with-audio):
    web_recording_check.py PROGRAM
"""
import json
import subprocess
import sys
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page_checks import (check, failures, invoke, invoke_across_loads, post_to_backend, private_folders,
                         start_page_backend, start_program_driver, start_window_manager, tidy_folder, wait_for_page, wait_until)

TOKEN = "t-recording-81fe"
TITLE = "Essai enregistrement page"
RECORD_SECONDS = 5


def queue_jobs(folder):
    """The jobs of the native queue file, read with Debian's json.tool; None when unreadable."""
    path = folder / "xdg_data_home" / "vantrel-desktop" / "queue.json"
    if not path.exists():
        return []
    tool = subprocess.run(["/usr/bin/python3", "-m", "json.tool", str(path)], capture_output=True, text=True)
    if tool.returncode != 0:
        return None
    return json.loads(tool.stdout).get("jobs")


def button(driver, text):
    found = driver.find_elements(By.XPATH, f"//button[normalize-space(.)={json.dumps(text)}]")
    return found[0] if found else None


def main(program):
    started = time.monotonic()
    folder = private_folders("vantrel-web-recording-")
    manager = start_window_manager(folder)
    backend, port = start_page_backend(folder)
    post_to_backend(folder, port, "/__page/state", {"users": {TOKEN: {"id": 12, "email": "ines@example.fr"}}})
    driver = start_program_driver(program, folder, port, script_timeout=30)
    try:
        wait_for_page(driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
        # The token handed over as a sign-in leaves it, then the first route again.
        check(invoke(driver, "secure_set", {"key": "auth_token", "value": TOKEN}) == {"ok": None}, "the token is stored")
        driver.execute_script("window.location.assign('/')")
        record = wait_until(lambda: button(driver, "Enregistrer"), 30)
        check(record is not None, "the recording page shows \"Enregistrer\"")
        if record is None:
            return
        before = queue_jobs(folder)
        check(before is not None, f"queue.json is readable before: {before}")
        before = before or []
        record.click()
        recording = wait_until(lambda: invoke(driver, "get_status").get("ok", {}).get("is_recording") is True, 15)
        check(recording, "the native recorder records")
        check(wait_until(lambda: "Enregistrement en cours" in driver.find_element(By.TAG_NAME, "body").text, 10),
              "the page says it records")
        time.sleep(RECORD_SECONDS)

        finish = button(driver, "Terminer")
        check(finish is not None, "\"Terminer\" is shown")
        if finish is None:
            return
        finish.click()
        field = wait_until(lambda: driver.find_elements(By.CSS_SELECTOR, "input[aria-label=\"Titre de l'enregistrement\"]"), 10)
        check(bool(field), "the save dialog opens with its title field")
        if not field:
            return
        # The field holds a proposed title; select it all and type over it
        # with real keys (clear() sets the value behind the page's back, and
        # the page could draw its own value again before the typing).
        field[0].send_keys(Keys.CONTROL, "a")
        field[0].send_keys(TITLE)
        typed = wait_until(lambda: field[0].get_attribute("value") == TITLE, 5)
        check(bool(typed), f"the title is typed over the proposed one: {field[0].get_attribute('value')}")
        save = wait_until(lambda: (b := button(driver, "Sauvegarder")) is not None and b.is_enabled() and b, 5)
        check(bool(save), "\"Sauvegarder\" is enabled")
        if not save:
            return
        save.click()

        landed = wait_until(lambda: driver.execute_script("return location.pathname") == "/meetings", 15)
        check(landed, f"the save lands on the meetings: {driver.execute_script('return location.pathname')}")
        # The save's landing may still be loading the page: a call it cuts short is asked again.
        stopped = wait_until(lambda: ((invoke_across_loads(driver, "get_status") or {}).get("ok") or {}).get("is_recording") is False, 30)
        check(stopped, "the native recorder has stopped")
        after = wait_until(lambda: (jobs := queue_jobs(folder)) is not None and len(jobs) > len(before) and jobs, 30) or queue_jobs(folder)
        check(after is not None and len(after) == len(before) + 1, f"queue.json holds one job more: {len(before)} -> {after and len(after)}")
        if after:
            job = after[-1]
            check(job.get("title") == TITLE, f"the job carries the title: {job.get('title')}")
            seconds = job.get("duration_secs")
            check(isinstance(seconds, (int, float)) and seconds >= RECORD_SECONDS - 1,
                  f"the job holds about {RECORD_SECONDS} s of recording: {seconds}")
        failed = driver.find_elements(By.XPATH, "//*[@role='alert' or @role='alertdialog']")
        check(not [f for f in failed if f.is_displayed()], f"no failure is shown: {[f.text for f in failed]}")
    finally:
        try:
            invoke(driver, "cancel_record")
        except Exception:
            pass
        driver.quit()
        backend.terminate()
        backend.wait()
        manager.terminate()
        manager.wait()
    print(f"web: recording window {int(time.monotonic() - started)} s")
    print(f"web recording check: {len(failures)} failure(s)")
    tidy_folder(folder)
    return 1 if failures else 0


if __name__ == "__main__":
    # A check that failed and ended the run early returns nothing: the run
    # still fails.
    sys.exit(main(sys.argv[1]) or (1 if failures else 0))
