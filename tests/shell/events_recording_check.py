#!/usr/bin/python3
"""The recording's events, each set off by its real trigger during one short
recording of the real program, and checked as both of its pages (the main
window's and the floating pill's) receive them:

    mic-device-changed     the system's default microphone becomes another one
    system-did-wake        the machine "sleeps" two minutes (the test build's
                           --test-suspended-time-file adds to the time the
                           system spent suspended)
    mic-device-error       the microphone's source is unplugged (its module
                           unloaded); the system-audio watchdog's warning
    system-audio-died      the output whose monitor is recorded goes away, so
                           the system-audio file stops growing
    meeting-end-suspected  the room falls silent and the meeting application
                           leaves its call (the watcher's clock runs ten times
                           faster: --test-meeting-end-speed=10)
    queue-updated          stop_record

Runs inside tests/support/with-desktop-session and tests/support/with-audio:
the sound server is this test's own, so unplugging its devices and changing
its default microphone disturbs no other test (it goes with the test).
Meeting detection reads a /proc tree that holds only the stand-in meeting
application (--test-proc-root), not the other tests' processes.

Usage: events_recording_check.py PROGRAM FAKE_MEETING_APP
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
from datetime import datetime

from selenium.webdriver.remote.remote_connection import RemoteConnection

from event_table import BothPages, print_table
from page_checks import check, failures, invoke, private_folders, start_window_manager, tidy_folder, use_backend
from window_check import Program, data_folder

# A command the session never answers fails after this long.
RemoteConnection.set_timeout(30)

MIC = "Vantrel Test Microphone"
OTHER_MIC = "Vantrel Test Microphone B"
OTHER_MIC_SOURCE = "vantrel_test_mic_b"
# The 44-byte header before a WAV file's samples.
WAV_HEADER_BYTES = 44
MEETING_END_SPEED = 10


def pactl(*args):
    done = subprocess.run(["pactl", *args], capture_output=True, text=True)
    check(done.returncode == 0, f"pactl {' '.join(args)}: {done.stderr.strip()}")
    return done.stdout


def unload_module_of(argument):
    """Unloads the module that was loaded with `argument` (its device goes)."""
    for line in pactl("list", "short", "modules").splitlines():
        index, _name, *rest = line.split("\t")
        if argument in " ".join(rest).split():
            pactl("unload-module", index)
            return
    check(False, f"a module loaded with {argument}")


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def stamped_since(wall_start):
    """A predicate over a timestamp: RFC 3339 UTC, from `wall_start` (less
    a second) to now."""
    def fresh(text):
        try:
            stamp = datetime.fromisoformat(text).timestamp()
        except (TypeError, ValueError):
            return False
        return text.endswith("Z") and wall_start - 1 <= stamp <= time.time() + 1
    return fresh


def payload(expected, since):
    """A predicate: the keys of `expected` then "timestamp", in that order;
    each value equal to the expected one (of the same JSON type) or accepted
    by it when it is a predicate; the timestamp of a moment after `since`."""
    fresh = stamped_since(since)

    def same(value, wanted):
        if callable(wanted):
            return wanted(value)
        if isinstance(wanted, bool) or isinstance(value, bool):
            return value is wanted
        if isinstance(wanted, float):
            return isinstance(value, (int, float)) and value == wanted
        return type(value) is type(wanted) and value == wanted

    def accept(got):
        return (isinstance(got, dict) and list(got) == [*expected, "timestamp"]
                and all(same(got[key], wanted) for key, wanted in expected.items()) and fresh(got["timestamp"]))
    return accept


def system_track():
    tracks = sorted((data_folder() / "audio").glob("system-*.wav"))
    return tracks[0] if len(tracks) == 1 else None


class MeetingApp:
    """The stand-in meeting application, copied as "zoom" and in a call (one
    UDP endpoint), seen by the program's detection through the /proc tree."""

    def __init__(self, fake_app, folder, proc_root):
        self.program = folder / "zoom"
        shutil.copy(fake_app, self.program)
        self.process = subprocess.Popen([str(self.program), "--udp=1"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        check(self.process.stdout.readline().strip() == "ready", "the stand-in meeting application is in a call")
        self.link = proc_root / str(self.process.pid)
        self.link.symlink_to(f"/proc/{self.process.pid}")

    def leave_call(self):
        self.link.unlink(missing_ok=True)
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=10)


def the_recording(pages, meeting_app, wake_file):
    driver = pages.driver
    start = pages.mark()
    started = invoke(driver, "start_record", {"mode": "both", "title": "events"})
    started_at = time.monotonic()
    check(started.get("ok", {}).get("is_recording") is True, f"a recording started: {str(started)[:160]}")

    # The room falls silent (the meeting application is still in its call).
    for tone in ("VANTREL_TEST_TONE_MIC_PID", "VANTREL_TEST_TONE_OUTPUT_PID"):
        if os.environ.get(tone):
            os.kill(int(os.environ[tone]), signal.SIGTERM)

    # The user makes another microphone the system's default.
    mark, wall = pages.mark(), time.time()
    pactl("set-default-source", OTHER_MIC_SOURCE)
    pages.expect_row("mic-device-changed", f"pactl set-default-source {OTHER_MIC_SOURCE}",
                     payload({"previous": MIC, "current": OTHER_MIC}, wall), since=mark)

    # The machine sleeps two minutes: the next 5 s tick sees it.
    mark, wall = pages.mark(), time.time()
    partial = wake_file.with_suffix(".partial")
    partial.write_text("120\n")
    partial.rename(wake_file)
    pages.expect_row("system-did-wake", "120 s more spent suspended, while recording",
                     payload({"sleep_duration_secs": 120, "was_recording": True}, wall), since=mark)

    # The output whose monitor is recorded goes away: its capture ends.
    system_gone, system_wall = pages.mark(), time.time()
    unload_module_of("sink_name=vantrel_test_output")
    # The microphone is unplugged.
    mark, wall = pages.mark(), time.time()
    unload_module_of("source_name=vantrel_test_mic")
    pages.expect_row("mic-device-error", "the microphone's source unloaded",
                     payload({"message": "Le micro a été déconnecté ou désactivé.", "recoverable": True}, wall),
                     since=mark)

    # The meeting application leaves its call once the watcher has seen it
    # in the call at a few silent looks (the first at 6 s).
    time.sleep(max(0.0, started_at + 8.5 - time.monotonic()))
    early = pages.payloads("meeting-end-suspected", start)
    check(not early["main"] and not early["pill"], f"no end of meeting while the call goes on: {early}")
    left, left_wall, left_at = pages.mark(), time.time(), time.monotonic()
    meeting_app.leave_call()

    pages.expect_row("mic-device-error", "the system-audio file no longer grows (4 s)",
                     payload({"message": "L'audio système ne semble plus enregistré. Le micro continue mais la voix "
                                         "des autres interlocuteurs peut manquer.", "recoverable": True}, system_wall),
                     since=system_gone, seconds=15)

    pages.expect_row("meeting-end-suspected", "silence, and the meeting application left its call",
                     payload({"silent_seconds": 60, "last_audio_level": 0.0}, left_wall), since=left, seconds=15)
    # Six quiet looks, a second apart at ten times the speed.
    check(time.monotonic() - left_at >= 4.5,
          f"the suggestion needed six quiet looks after the call: {time.monotonic() - left_at:.1f} s")

    # The file as it stands, samples after its header.
    track = system_track()
    check(track is not None, "the recording has one system-audio file")
    size = lambda: track.stat().st_size if track else -1
    pages.expect_row("system-audio-died", "the system-audio file no longer grows (10 s)",
                     payload({"stagnant_seconds": 10, "last_size_bytes": lambda v: v == size(), "audio_level": 0.0,
                              "buffers_received": lambda v: type(v) is int and v > 0,
                              "bytes_written": lambda v: v == size() - WAV_HEADER_BYTES,
                              "never_started": False}, system_wall),
                     since=system_gone, seconds=20)

    mark = pages.mark()
    stopped = invoke(driver, "stop_record", {})
    check(stopped.get("ok", {}).get("is_recording") is False and stopped["ok"].get("queue_len") == 1,
          f"stop_record stops and queues the recording: {str(stopped)[:200]}")
    pages.expect_row("queue-updated", "stop_record", None, since=mark)
    print(f"...   the recording lasted {time.monotonic() - started_at:.1f} s", flush=True)


def main(program, fake_app):
    folder = private_folders("vantrel-events-recording-")
    # No backend: its calls and the connection probe are refused at once.
    port = closed_port()
    use_backend(port)
    proc_root = folder / "proc"
    proc_root.mkdir()
    (proc_root / "net").symlink_to("/proc/net")
    wake_file = folder / "suspended-seconds"
    pactl("load-module", "module-remap-source", f"source_name={OTHER_MIC_SOURCE}",
          "master=vantrel_test_mic_sink.monitor", "rate=48000",
          r'source_properties=device.description="Vantrel\ Test\ Microphone\ B"')

    manager = start_window_manager(folder)
    meeting_app = None
    run = None
    try:
        meeting_app = MeetingApp(fake_app, folder, proc_root)
        run = Program(program, folder, "events", arguments=[
            f"--test-suspended-time-file={wake_file}", f"--test-meeting-end-speed={MEETING_END_SPEED}",
            f"--test-proc-root={proc_root}"])
        pages = BothPages(run.driver)
        the_recording(pages, meeting_app, wake_file)
    finally:
        if meeting_app:
            meeting_app.leave_call()
        if run:
            run.end()
        manager.terminate()
        manager.wait()
        print_table()
        tidy_folder(folder)
    print(f"recording events check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    # A check that failed and ended the run early returns nothing: the run
    # still fails.
    sys.exit(main(sys.argv[1], sys.argv[2]) or (1 if failures else 0))
