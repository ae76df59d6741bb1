#!/usr/bin/python3
"""A dead web process during a recording, in the real program with the real
page and a real microphone (the audio fixture): signed in, "Enregistrer",
then the main page's web process (a child of the program, found in /proc)
is killed. The program loads the page again and says so once in its log;
the page reads the running recording back (it reports it active), and the
recording still stops: hidden to the tray with Ctrl+Shift+H, Ctrl+Shift+G
saves it at once into the queue. WebDriver's session does not follow the
page into its new web process, so the page is followed through the
program's output.

Usage (inside tests/support/with-desktop-session and tests/support/with-audio):
    web_webprocess_check.py PROGRAM
"""
import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

from selenium.webdriver.common.by import By

from page_checks import (check, failures, invoke, post_to_backend, private_folders,
                         start_page_backend, start_program_driver, start_window_manager, tidy_folder, wait_for_page,
                         wait_until)

TOKEN = "t-webprocess-27c4"


def button(driver, text):
    found = driver.find_elements(By.XPATH, f"//button[normalize-space(.)={json.dumps(text)}]")
    return found[0] if found else None


def body_text(driver):
    try:
        return driver.find_element(By.TAG_NAME, "body").text
    except Exception:
        return ""


def read(path):
    try:
        return Path(path).read_bytes()
    except OSError:
        return b""


def web_processes(program, folder):
    """The web processes whose parent is this check's program (its binary,
    with this check's data folder in its environment)."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or not read(entry / "comm").startswith(b"WebKitWebProces"):
            continue
        stat = read(entry / "stat").decode(errors="replace")
        parent = stat.rsplit(")", 1)[-1].split()[1] if ")" in stat else None
        if not parent:
            continue
        try:
            exe = os.readlink(f"/proc/{parent}/exe")
        except OSError:
            continue
        if exe == str(Path(program).resolve()) and str(folder).encode() in read(f"/proc/{parent}/environ"):
            found.append(int(entry.name))
    return found


def queue_jobs(folder):
    path = folder / "xdg_data_home" / "vantrel-desktop" / "queue.json"
    try:
        return json.loads(path.read_text()).get("jobs") or []
    except (OSError, ValueError):
        return []


def log_text(folder):
    logs = (folder / "xdg_data_home" / "vantrel-desktop" / "logs").glob("*.log")
    return "".join(p.read_text(errors="replace") for p in logs)


def main(program):
    started = time.monotonic()
    folder = private_folders("vantrel-web-webprocess-")
    manager = start_window_manager(folder)
    backend, port = start_page_backend(folder)
    post_to_backend(folder, port, "/__page/state", {"users": {TOKEN: {"id": 14, "email": "ines@example.fr"}}})
    driver = start_program_driver(program, folder, port, script_timeout=30)
    try:
        wait_for_page(driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
        check(invoke(driver, "secure_set", {"key": "auth_token", "value": TOKEN}) == {"ok": None}, "the token is stored")
        driver.execute_script("window.location.assign('/')")
        record = wait_until(lambda: button(driver, "Enregistrer"), 30)
        check(record is not None, "the recording page shows \"Enregistrer\"")
        if record is None:
            return
        record.click()
        check(wait_until(lambda: invoke(driver, "get_status").get("ok", {}).get("is_recording") is True, 15),
              "the native recorder records")
        check(wait_until(lambda: "Enregistrement en cours" in body_text(driver), 10), "the page says it records")

        killed = wait_until(lambda: web_processes(program, folder), 10) or []
        check(len(killed) >= 1, f"the program's web process is found: {killed}")
        out = folder / "webdriver.log"  # the program's own output lands there
        seen_before = out.read_text(errors="replace")
        for pid in killed:
            os.kill(pid, signal.SIGKILL)

        # WebDriver's session does not follow the page into its new web
        # process: what the page does is read from the program's output.
        def after_death():
            return out.read_text(errors="replace")[len(seen_before):]

        check(wait_until(lambda: "[READY] frontend monté" in after_death(), 60),
              "the program loads the page again, which mounts")
        # The page reads the running recording back and tells the program so.
        check(wait_until(lambda: "🎬 Enregistrement démarré" in after_death(), 60),
              "the page shows the running recording again (it reports it active)")
        lines = [line for line in log_text(folder).splitlines() if "[WEBVIEW]" in line]
        check(len(lines) == 1 and "page rechargée" in lines[0], f"one log line says so: {lines}")

        # Stop works: hidden to the tray, the record shortcut saves at once.
        for keys, said in (("ctrl+shift+h", "Fenêtre principale masquée"), ("ctrl+shift+g", "stop_record called")):
            subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True)
            if not wait_until(lambda: said in after_death(), 10):
                # The first key of a fresh X session now and then reaches no grab.
                subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True)
            check(wait_until(lambda: said in after_death(), 30), f"{keys}: {said}")
        stopped = wait_until(lambda: (jobs := queue_jobs(folder)) and len(jobs) == 1 and jobs, 60)
        check(bool(stopped), f"the recording is stopped and queued once: {queue_jobs(folder)}")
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
    print(f"web: webprocess window {int(time.monotonic() - started)} s")
    print(f"web webprocess check: {len(failures)} failure(s)")
    tidy_folder(folder)
    return 1 if failures else 0


if __name__ == "__main__":
    # A check that failed and ended the run early returns nothing: the run
    # still fails.
    sys.exit(main(sys.argv[1]) or (1 if failures else 0))
