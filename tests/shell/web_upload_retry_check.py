#!/usr/bin/python3
"""A recording whose upload fails, sent again from its card, in the real
program with the real page and a real microphone (the audio fixture),
driven by WebDriver: signed in, "Enregistrer", a few seconds, "Terminer", a
title, "Sauvegarder". The program's backend (a stand-in of its own, plain
HTTP on 127.0.0.1) refuses every upload with 503, so the queue holds a
failed job of that title while the meetings page shows the page's own card
of the same title. The job's card is there beside it, failed, with
"Réessayer l'upload"; once the backend accepts again, a click on it sends
the job again (the manual retry renews the token first, which the
background retries never do) and the backend ends up with one meeting of
that recording, and no more.

Usage (inside tests/support/with-desktop-session and tests/support/with-audio):
    web_upload_retry_check.py PROGRAM
"""
import http.client
import json
import os
import subprocess
import sys
import time
from pathlib import Path

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page_checks import (check, click_when_enabled, failures, invoke, invoke_across_loads, post_to_backend,
                         private_folders, start_page_backend, start_program_driver, start_window_manager, tidy_folder,
                         wait_for_page, wait_until)

TOKEN = "t-upload-retry-5d07"
USER = {"id": 14, "email": "maelle@example.fr"}
TITLE = "Revue produit du jeudi"
RECORD_SECONDS = 3
SUPPORT = Path(__file__).resolve().parent.parent / "support"
# The roads of an upload: the chunked session and the single request.
UPLOAD_PATHS = ("/api/chunked-upload/*", "/simple/meetings/upload")


def queue_jobs(folder):
    """The jobs of the native queue file, read with Debian's json.tool; None when unreadable."""
    path = folder / "xdg_data_home" / "vantrel-desktop" / "queue.json"
    if not path.exists():
        return []
    tool = subprocess.run(["/usr/bin/python3", "-m", "json.tool", str(path)], capture_output=True, text=True)
    if tool.returncode != 0:
        return None
    return json.loads(tool.stdout).get("jobs")


def job_titled(folder):
    jobs = queue_jobs(folder) or []
    return next((job for job in jobs if job.get("title") == TITLE), None)


def button(driver, text):
    found = driver.find_elements(By.XPATH, f"//button[normalize-space(.)={json.dumps(text)}]")
    return found[0] if found else None


class ProgramBackend:
    """The program's own backend: the stand-in with its default routes only,
    plain HTTP on 127.0.0.1, its request log in folder/program-backend.jsonl."""

    def __init__(self, folder):
        self.log = folder / "program-backend.jsonl"
        ports = folder / "program-backend-port"
        self.process = subprocess.Popen(["/usr/bin/python3", str(SUPPORT / "backend_stub.py"), "--port-file",
                                         str(ports), "--log", str(self.log), "--watch-parent"])
        text = wait_until(lambda: ports.exists() and ports.read_text().strip(), 20)
        self.port = int(text)

    def control(self, path, value=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("POST", path, json.dumps(value or {}), {"Content-Type": "application/json"})
        reply = connection.getresponse()
        body = json.loads(reply.read() or b"null")
        connection.close()
        if reply.status != 200:
            raise SystemExit(f"{path}: {reply.status}")
        return body

    def answer_uploads(self, response):
        for path in UPLOAD_PATHS:
            self.control("/__stub/script", {"method": "POST", "path": path, "responses": [response],
                                            "then": "repeat_last"})

    def requests(self):
        return [json.loads(line) for line in self.log.read_text().splitlines()] if self.log.exists() else []

    def uploads(self):
        return [r for r in self.requests()
                if r["method"] == "POST" and (r["path"].startswith("/api/chunked-upload/") or r["path"] == "/simple/meetings/upload")]

    def meetings(self):
        return self.control("/__stub/meetings")

    def end(self):
        self.process.terminate()
        self.process.wait()


def record_and_save(driver):
    """One short recording, saved under TITLE; False when a step could not be made."""
    record = wait_until(lambda: button(driver, "Enregistrer"), 30)
    if not check(record is not None, "the recording page shows \"Enregistrer\""):
        return False
    record.click()
    recording = wait_until(lambda: invoke(driver, "get_status").get("ok", {}).get("is_recording") is True, 15)
    check(recording, "the native recorder records")
    check(wait_until(lambda: "Enregistrement en cours" in driver.find_element(By.TAG_NAME, "body").text, 10),
          "the page says it records")
    time.sleep(RECORD_SECONDS)
    finish = button(driver, "Terminer")
    if not check(finish is not None, "\"Terminer\" is shown"):
        return False
    finish.click()
    field = wait_until(lambda: driver.find_elements(By.CSS_SELECTOR, "input[aria-label=\"Titre de l'enregistrement\"]"), 10)
    if not check(bool(field), "the save dialog opens with its title field"):
        return False
    # Typed over the proposed title with real keys (clear() sets the value
    # behind the page's back).
    field[0].send_keys(Keys.CONTROL, "a")
    field[0].send_keys(TITLE)
    typed = wait_until(lambda: field[0].get_attribute("value") == TITLE, 5)
    check(bool(typed), f"the title is typed over the proposed one: {field[0].get_attribute('value')}")
    save = wait_until(lambda: (b := button(driver, "Sauvegarder")) is not None and b.is_enabled() and b, 5)
    if not check(bool(save), "\"Sauvegarder\" is enabled"):
        return False
    save.click()
    landed = wait_until(lambda: driver.execute_script("return location.pathname") == "/meetings", 15)
    return check(landed, f"the save lands on the meetings: {driver.execute_script('return location.pathname')}")


def card_text(driver, key):
    found = driver.find_elements(By.CSS_SELECTOR, f"[data-pending-key={json.dumps(key)}]")
    return found[0].text if found else None


def the_check(driver, folder, program_backend):
    """The recording, its refused upload, its card and the retry; returns at the first step that cannot go on."""
    wait_for_page(driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
    check(invoke(driver, "secure_set", {"key": "auth_token", "value": TOKEN}) == {"ok": None}, "the token is stored")
    driver.execute_script("window.location.assign('/')")
    if not record_and_save(driver):
        return
    stopped = wait_until(lambda: ((invoke_across_loads(driver, "get_status") or {}).get("ok") or {}).get("is_recording") is False, 30)
    check(stopped, "the native recorder has stopped")

    # The upload after the stop reaches the backend and is refused.
    failed = wait_until(lambda: (job := job_titled(folder)) is not None and job.get("status") == "failed" and job, 90)
    check(bool(failed), f"the queue holds the recording as a failed job: {job_titled(folder)}")
    if not failed:
        return
    refused = program_backend.uploads()
    check(bool(refused) and all(r["response_status"] == 503 for r in refused),
          f"its upload reached the backend and was refused: {[(r['path'], r['response_status']) for r in refused]}")
    check(program_backend.meetings()["count"] == 0, "the backend holds no meeting yet")

    # The meetings page: the page's own card of the title, and the job's card beside it.
    own = wait_until(lambda: driver.find_elements(By.XPATH, f"//article[contains(@class, 'meeting-card')][.//*[normalize-space(.)={json.dumps(TITLE)}]]"), 30)
    check(bool(own), "the meetings page shows the page's own card of the recording")
    key = f"job-{failed['id']}"
    shown = wait_until(lambda: (text := card_text(driver, key)) and "Réessayer l'upload" in text and "Échec" in text and text, 30)
    check(bool(shown), f"the failed job's card shows \"Échec\" and \"Réessayer l'upload\": {card_text(driver, key)!r}")
    if not shown:
        print(f"...   the page reads: {driver.find_element(By.TAG_NAME, 'body').text[:600]!r}", flush=True)
        return
    check(TITLE in shown and "Vérifiez votre connexion" in shown, f"under its title, failed: {shown!r}")

    # The backend is back; the click sends the job again.
    program_backend.answer_uploads({"route": True})
    before = len(program_backend.requests())
    retry = f"//*[@data-pending-key={json.dumps(key)}]//button[normalize-space(.)=\"Réessayer l'upload\"]"
    check(click_when_enabled(driver, retry), "\"Réessayer l'upload\" is clicked")
    made = wait_until(lambda: program_backend.meetings()["count"] >= 1, 90)
    check(made, "the job sent again makes its meeting at the backend")
    done = wait_until(lambda: (job := job_titled(folder)) is not None and job.get("status") == "done", 30)
    check(done, f"the job is done: {job_titled(folder)}")
    gone = wait_until(lambda: card_text(driver, key) is None, 30)
    check(gone, f"its card leaves the page: {card_text(driver, key)!r}")

    # What reached the backend after the click: the manual retry's token
    # renewal, then one upload that made one meeting.
    after = program_backend.requests()[before:]
    paths = [r["path"] for r in after if r["path"] != "/generate_204"]
    check(bool(paths) and paths[0] == "/auth/refresh-token",
          f"the click's retry renewed the token before sending: {paths[:3]}")
    sent = [r for r in after if r in program_backend.uploads()]
    check(bool(sent) and all(200 <= (r["response_status"] or 0) < 300 for r in sent),
          f"the upload sent again was accepted: {[(r['path'], r['response_status']) for r in sent]}")
    meetings = program_backend.meetings()
    check(meetings["count"] == 1 and meetings["audio"][0] is not None,
          f"the backend holds exactly one meeting, made of the recording's sound: {meetings}")
    errors = driver.find_elements(By.XPATH, "//*[@role='alert' or @role='alertdialog']")
    check(not [e for e in errors if e.is_displayed()], f"no failure is shown: {[e.text for e in errors]}")


def main(program):
    started = time.monotonic()
    folder = private_folders("vantrel-web-upload-retry-")
    manager = start_window_manager(folder)
    backend, port = start_page_backend(folder)
    post_to_backend(folder, port, "/__page/state", {"users": {TOKEN: USER}})
    # The meetings page reads the user's contacts: a refusal there would
    # end the session.
    post_to_backend(folder, port, "/__profile/state",
                    {"accounts": {TOKEN: {"profile": {**USER, "full_name": "Maëlle Riou"}, "share_id": "MAE214", "contacts": []}}})
    program_backend = ProgramBackend(folder)
    # An outage: every upload is refused until the check says otherwise.
    program_backend.answer_uploads({"status": 503, "body": {"detail": "Service indisponible"}})
    os.environ["VANTREL_API_BASE_URL"] = f"http://127.0.0.1:{program_backend.port}"
    driver = start_program_driver(program, folder, port, script_timeout=30)
    try:
        the_check(driver, folder, program_backend)
    finally:
        try:
            invoke(driver, "cancel_record")
        except Exception:
            pass
        driver.quit()
        program_backend.end()
        backend.terminate()
        backend.wait()
        manager.terminate()
        manager.wait()
    print(f"web: upload retry window {int(time.monotonic() - started)} s")
    print(f"web upload retry check: {len(failures)} failure(s)")
    tidy_folder(folder)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
