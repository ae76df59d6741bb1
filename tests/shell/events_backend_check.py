#!/usr/bin/python3
"""The events of the queue, the background synchronisation, the start-up
recovery, the meeting detection, the microphone notice and the sign-in
listener, each set off by its real trigger in the real program and seen by
both of its pages (the main window's and the floating pill's).

One program start, under a window manager, with the audio fixture and the
stand-in backend (which also answers the connectivity probe, so that a
scripted probe failure takes the program offline); its meeting detection
reads a mirror of /proc that shows only this test's meeting applications,
whose processes no other check's program takes for meetings:

- before the start: three pending jobs with their WAV files in the queue;
  the program syncs every 1.5 s and begins its start-up recovery after 30 s,
  time for the page to hand over its token;
- "queue-updated" from a delete_job, "queue-status" from the sync cycles,
  the recovery's "sync-status" all_uploaded of the two jobs left;
- "mic-activity-detected" with and without a name, "oauth-callback" from a
  GET of the sign-in listener's /callback;
- "meeting-detected" for a stand-in Teams in a call (mode ask), then, once
  the offers' 15 s floor has passed, "meeting-auto-record" for a stand-in
  Zoom set to "always" through the preferences;
- offline: two short recordings queued, the audio of the first one lost;
  "pending_manual_upload" in the offline cycles; back online, the automatic
  retry: "auto_retrying", then "partial_upload" (one uploaded, one failed).

Usage (inside tests/support/with-desktop-session and tests/support/with-audio):
    events_backend_check.py PROGRAM FAKE_MEETING_APP
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import urllib.request
import uuid
import wave
from datetime import datetime, timezone
from pathlib import Path

from selenium.webdriver.remote.remote_connection import RemoteConnection

from command_bridge_check import start_backend
from event_table import BothPages, print_table
from page_checks import check, failures, invoke, private_folders, start_window_manager, use_backend
from window_check import Program, data_folder

# A command the session never answers fails after this long.
RemoteConnection.set_timeout(30)

SYNC_PERIOD_MS = 1500
# Room for a busy machine to start the program and its page and hand over
# the token before the recovery begins.
RECOVERY_DELAY_MS = 30000
# Two offers of the meeting detection are at least 15 whole seconds apart.
OFFER_FLOOR_SECONDS = 16
TOKEN = "events-check-token"


# --- the stand-in backend ------------------------------------------------------

def script_stub(port, method, path, responses):
    body = json.dumps({"method": method, "path": path, "responses": responses, "then": "repeat_last"}).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{port}/__stub/script", data=body, method="POST",
                                     headers={"Content-Type": "application/json"})
    urllib.request.urlopen(request, timeout=5).read()


def set_probe(port, online):
    """The connectivity probe answers 204 (online) or 503 (offline)."""
    script_stub(port, "GET", "/generate_204", [{"route": True}] if online else [{"status": 503}])


# --- the data folder before the start ------------------------------------------

def write_wav(path, seconds=1.0, rate=16000):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        frames = int(seconds * rate)
        out.writeframes(b"".join(int(3000 * ((i // 20) % 2 * 2 - 1)).to_bytes(2, "little", signed=True)
                                 for i in range(frames)))


def prepare_queue(data_dir, count):
    """`count` pending jobs, each with its WAV file; their ids."""
    audio = data_dir / "audio"
    audio.mkdir(parents=True, mode=0o700)
    data_dir.chmod(0o700)
    stamp = datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")
    jobs = []
    for n in range(count):
        wav = audio / f"prepared-{n + 1}.wav"
        write_wav(wav)
        jobs.append({"id": str(uuid.uuid4()), "file_path": str(wav), "status": "pending", "retries": 0,
                     "last_error": None, "updated_at": stamp, "result": None, "title": f"Préparé {n + 1}",
                     "duration_secs": 1, "created_at": stamp, "auto_recovered": False})
    (data_dir / "queue.json").write_text(json.dumps({"jobs": jobs}, indent=2))
    return [job["id"] for job in jobs]


# --- the stand-in meeting applications -------------------------------------------

def proc_mirror(folder):
    """A folder laid out like /proc for the program's meeting detection: the
    system's socket tables and only the processes the test puts there."""
    mirror = folder / "proc"
    mirror.mkdir()
    (mirror / "net").symlink_to("/proc/net")
    return mirror


class MeetingApp:
    """The stand-in meeting application in a call (one UDP endpoint), shown
    in the mirror under the program name `name` until it is ended.

    The process itself runs under a name no meeting detection knows, so
    that the programs of other checks on this machine, which read the real
    /proc, never see this test's meetings (nor does this test's program see
    theirs)."""

    def __init__(self, fake_app, folder, name):
        copy = folder / "call-stand-in"
        if not copy.exists():
            shutil.copy(fake_app, copy)
        self.process = subprocess.Popen([str(copy), "--udp=1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        self.ready = self.process.stdout.readline().strip() == "ready"
        pid = self.process.pid
        self.entry = folder / "proc" / str(pid)
        self.entry.mkdir()
        # The program's name is the base name of its executable's link; its
        # sockets are found through its descriptors.
        (self.entry / "exe").symlink_to(f"/opt/{name}/{name}")
        (self.entry / "fd").symlink_to(f"/proc/{pid}/fd")

    def end(self):
        shutil.rmtree(self.entry, ignore_errors=True)
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


# --- the checks ----------------------------------------------------------------

def set_preferences(driver, **changes):
    preferences = invoke(driver, "get_desktop_preferences").get("ok") or {}
    preferences.update(changes)
    return invoke(driver, "set_desktop_preferences", {"preferences": preferences})


def record_short(driver, title):
    """A short microphone recording, stopped; the stop's reply."""
    started = invoke(driver, "start_record", {"mode": "mic", "title": title})
    check(started.get("ok", {}).get("is_recording") is True, f"{title}: the recording starts: {str(started)[:160]}")
    time.sleep(1.0)
    return invoke(driver, "stop_record", {"token": TOKEN, "title": title})


def queue_jobs(driver):
    return invoke(driver, "list_jobs").get("ok") or []


def run_checks(driver, folder, fake_app, port, prepared, program_started):
    # The token first, before the pill opens: the recovery's uploads need it,
    # and a later token leaves them refused.
    check(invoke(driver, "set_active_user_token", {"token": TOKEN}) == {"ok": None}, "the page hands over its token")
    handed_over = time.monotonic() - program_started
    check(handed_over < RECOVERY_DELAY_MS / 1000, f"the token is there {handed_over:.1f} s after the start, "
          f"before the recovery's {RECOVERY_DELAY_MS / 1000:.0f} s")
    pages = BothPages(driver)
    # Offers at the 15 s floor; the stand-in Zoom is to be recorded at once.
    check(set_preferences(driver, notification_cooldown_secs=0, auto_record_apps={"zoom": "always"}) == {"ok": None},
          "set_desktop_preferences: no cool-down, Zoom always recorded")

    # The detection's first scan comes about 7 s after the start; the rows
    # below run meanwhile.
    teams = MeetingApp(fake_app, folder, "teams")
    check(teams.ready, "a stand-in Teams is in a call")
    detection_mark = pages.mark()

    mark = pages.mark()
    check(invoke(driver, "delete_job", {"jobId": prepared[2]}) == {"ok": True}, "delete_job of a queued job answers true")
    pages.expect_row("queue-updated", "delete_job of a queued job", None, since=mark)

    mark = pages.mark()
    pages.expect_row("queue-status", "a sync cycle, online, two jobs waiting",
                     {"is_online": True, "pending_count": 2}, since=mark)

    for args, expected, trigger in (({"appName": "Zoom"}, "Zoom", "notify_mic_activity {appName: \"Zoom\"}"),
                                    ({}, "", "notify_mic_activity without a name")):
        mark = pages.mark()
        check(invoke(driver, "notify_mic_activity", args) == {"ok": False}, f"{trigger} answers false")
        pages.expect_row("mic-activity-detected", trigger, expected, since=mark)

    port_reply = invoke(driver, "start_oauth_listener")
    listener = port_reply.get("ok")
    check(isinstance(listener, int) and 0 < listener < 65536, f"start_oauth_listener gives a port: {port_reply}")
    if isinstance(listener, int):
        mark = pages.mark()
        token = "eyJhbGciOiJIUzI1NiJ9.c2lnbmVkLWlu.sig-42"
        with urllib.request.urlopen(f"http://127.0.0.1:{listener}/callback?token={token}", timeout=10) as answer:
            check(answer.status == 200, f"the listener answers the browser: {answer.status}")
        pages.expect_row("oauth-callback", "GET /callback?token=… of the sign-in listener", token, since=mark)

    pages.expect_row("meeting-detected", "a stand-in Teams in a call (mode ask)", "Microsoft Teams",
                     since=detection_mark, seconds=20)
    offered_at = time.monotonic()
    teams.end()

    # The start-up recovery uploads the two jobs left (with the token the
    # page handed over).
    pages.expect_row("sync-status", "start-up recovery uploading the waiting jobs",
                     {"status": "all_uploaded", "done": 2, "failed": 0}, since=detection_mark,
                     seconds=RECOVERY_DELAY_MS / 1000 + 10)

    # Offline: the jobs of two short recordings wait.
    set_probe(port, online=False)
    mark = pages.mark()
    pages.expect_row("queue-status", "a sync cycle, offline, nothing waiting",
                     {"is_online": False, "pending_count": 0}, since=mark)
    mark = pages.mark()
    stopped = record_short(driver, "Hors ligne 1")
    check(stopped.get("ok", {}).get("is_recording") is False, f"stop_record answers the status: {str(stopped)[:160]}")
    pages.expect_row("queue-updated", "stop_record of a 1 s recording", None, since=mark)
    record_short(driver, "Hors ligne 2")
    jobs = [job for job in queue_jobs(driver) if job.get("status") == "pending"]
    check(len(jobs) == 2, f"two recordings wait offline: {[(j.get('title'), j.get('status')) for j in jobs]}")
    # The first one's audio is lost before the connection comes back.
    if jobs:
        Path(jobs[0]["file_path"]).unlink(missing_ok=True)
    mark = pages.mark()
    pages.expect_row("sync-status", "an offline cycle with two jobs waiting",
                     {"status": "pending_manual_upload", "pending_count": 2}, since=mark)

    # Back online: the automatic retry uploads one and fails the other.
    mark = pages.mark()
    set_probe(port, online=True)
    pages.expect_row("sync-status", "the connection back with two jobs waiting",
                     {"status": "auto_retrying", "pending_count": 2}, since=mark)
    pages.expect_row("sync-status", "the automatic retry's queue run (one audio file lost)",
                     {"status": "partial_upload", "done": 1, "failed": 1}, since=mark, seconds=20)

    # A second meeting application, once the floor since the first offer has passed.
    time.sleep(max(0.0, offered_at + OFFER_FLOOR_SECONDS - time.monotonic()))
    mark = pages.mark()
    zoom = MeetingApp(fake_app, folder, "zoom")
    try:
        check(zoom.ready, "a stand-in Zoom is in a call")
        pages.expect_row("meeting-auto-record", "a stand-in Zoom in a call (mode always)", "Zoom", since=mark,
                         seconds=15)
    finally:
        zoom.end()


def main(program, fake_app):
    folder = private_folders("vantrel-events-backend-")
    prepared = prepare_queue(data_folder(), 3)
    mirror = proc_mirror(folder)
    manager = start_window_manager(folder)
    backend, port = start_backend(folder)
    use_backend(port)
    run = None
    started = time.monotonic()
    try:
        run = Program(program, folder, "events", arguments=(f"--test-sync-period-ms={SYNC_PERIOD_MS}",
                                                             f"--test-recovery-delay-ms={RECOVERY_DELAY_MS}",
                                                             f"--test-proc-root={mirror}"))
        run_checks(run.driver, folder, fake_app, port, prepared, run.started)
    finally:
        print_table()
        if run:
            # A normal end (with the sanitizers' reports, when there are
            # any, on its errors), then the session's.
            try:
                pid = int((data_folder() / "vantrel.pid").read_text())
                os.kill(pid, signal.SIGTERM)
            except (OSError, ValueError) as error:
                check(False, f"the program runs until the end: {error}")
            code = run.exit_code(15)
            check(code == 0, f"SIGTERM ends the program with 0: {code}")
            run.end()
            if failures:
                print("-- the program's output (end)\n" + run.output()[-4000:])
                print("-- its errors (end)\n" + run.errors()[-3000:])
        backend.terminate()
        backend.wait()
        manager.terminate()
        manager.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"events (backend) check: {len(failures)} failure(s) in {time.monotonic() - started:.1f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
