#!/usr/bin/python3
"""Connecting an outside application from the real program's connections
page, and the first sign-in's permissions, driven by WebDriver: the backend
and the connection service are both the stand-in (the program's stand-in
option given once a host); a logging xdg-open first in PATH stands for the
system browser.

- "Connecter" on Slack opens, through the shell plug-in, exactly the
  service's connect address for the signed-in user, once;
- the page's reads of the connection service (through the HTTP plug-in)
  carry the session's bearer and the user's own id; the read that finds
  Slack connected shows "Slack connecté";
- the questionnaire's permissions page, opened from a kept draft, shows the
  microphone "Activé": the program answers tcc_status 3 on Linux.

Usage (inside tests/support/with-desktop-session):
    web_connect_check.py PROGRAM
"""
import json
import os
import stat
import sys
import time

from selenium.webdriver.common.by import By

from page_checks import HOSTS, check, click_when_enabled, failures, invoke, tidy_folder, wait_until
from signed_in_window import TOKEN, USER, SignedInWindow

CONNECT = f"https://{HOSTS[1]}"
CLIENT = str(USER["id"])
CONNECT_ADDRESS = f"{CONNECT}/add?type=slack&client_id={CLIENT}"
APPS = [{"id": "slack", "name": "Slack", "enabled": True}, {"id": "notion", "name": "Notion", "enabled": True}]
# The questionnaire kept at its permissions page (the seventh for a freelance).
DRAFT = {"step": 6, "data": {"persona": "cabinet", "phoneCountryCode": "+33", "phone": "6 12 34 56 78", "usage": ["meetings"],
                             "status": "freelance", "source": "wordofmouth", "platformChoice": "desktop"}}
DRAFT_KEY = "vantrel_onboarding_questionnaire_draft_v1"


def logging_opener(folder):
    """An xdg-open that only writes its address to folder/opened.log."""
    bin_folder = folder / "bin"
    bin_folder.mkdir()
    script = bin_folder / "xdg-open"
    script.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> {folder / 'opened.log'}\n")
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    os.environ["PATH"] = f"{bin_folder}:{os.environ['PATH']}"


def opened(folder):
    log = folder / "opened.log"
    return log.read_text().splitlines() if log.exists() else []


def service_reads(folder):
    """The connection service's reads of the connections: (host, bearer, query) each."""
    lines = (folder / "backend.jsonl").read_text().splitlines()
    reads = []
    for entry in map(json.loads, lines):
        if entry.get("method") == "GET" and entry.get("path") == "/api/connections":
            headers = {name.lower(): value for name, value in entry["headers"]}
            reads.append((headers.get("host"), headers.get("authorization"), entry.get("query")))
    return reads


def main(program):
    started = time.monotonic()
    window = SignedInWindow(program, "vantrel-web-connect-")
    logging_opener(window.folder)
    window.post("/__connect/state", {"apps": APPS, "connections": {CLIENT: []}})
    try:
        driver = window.open("/connections")
        slack = "//li[contains(@class, 'connections-card') and @data-app='slack']//button[normalize-space(.)='Connecter']"
        check(window.element(slack, 40) is not None, "the connections page offers Slack")
        before = len(service_reads(window.folder))
        check(click_when_enabled(driver, slack, 20), "Connecter was clicked on Slack")
        addresses = wait_until(lambda: opened(window.folder), 30)
        check(addresses == [CONNECT_ADDRESS], f"the system browser was given the connect address once: {addresses}")
        check(invoke(driver, "plugin:shell|open", {"path": "ftp://x"}).get("err") is not None,
              "the shell plug-in refuses an address of another scheme")

        # The page polls the service every 2 s; the second read from now finds Slack.
        window.post("/__connect/connect-after", {"client_id": CLIENT, "app_id": "slack", "reads": 2})
        confirmed = wait_until(lambda: driver.find_elements(By.XPATH, "//*[normalize-space(.)='Slack connecté']"), 60)
        check(bool(confirmed), "the page confirms « Slack connecté »")
        reads = service_reads(window.folder)
        check(len(reads) >= before + 2, f"the page polled the connection service: {len(reads) - before} read(s) after the click")
        check(reads and set(reads) == {(HOSTS[1], f"Bearer {TOKEN}", f"client_id={CLIENT}")},
              f"every read went to the service with the bearer and the user's own id: {sorted(set(reads))}")

        # The questionnaire, kept at its permissions page.
        window.post("/__onboarding/state", {"completed": False})
        driver.execute_script("localStorage.setItem(arguments[0], arguments[1]); window.location.assign('/')",
                              DRAFT_KEY, json.dumps(DRAFT))
        heading = window.element("//*[@role='dialog']//h2[normalize-space(.)='Autorisations système']", 60)
        check(heading is not None, "the questionnaire opens at its permissions page")
        granted = window.element("//*[@data-kind='mic']//*[normalize-space(.)='Activé']", 60)
        check(granted is not None, "the microphone row shows « Activé »")
        check(invoke(driver, "tcc_status", {"kind": "mic"}) == {"ok": 3}, "the program answers tcc_status 3")
        check(opened(window.folder) == [CONNECT_ADDRESS], f"nothing else reached the system browser: {opened(window.folder)}")
    finally:
        window.close()
    tidy_folder(window.folder)
    print(f"web: connect window {int(time.monotonic() - started)} s")
    print(f"web connect check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
