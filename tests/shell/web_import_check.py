#!/usr/bin/python3
"""A recording imported from disk in the real program's meetings page
reaches the stand-in whole, driven by WebDriver under a window manager: the
file given to the import dialog's file input, the dialog's preview shows
its name and size, and "Importer" sends it through the web view itself (an
XMLHttpRequest from the page's origin, routed by --test-web-view-relay to
the stand-in); the file part's SHA-256 in the stand-in's log is the one
sha256sum gives for the file (the part named "recording.wav"), and the new
meeting's card shows.

The file is given the way WebDriver gives files (Element Send Keys on the
input): under automation the web view answers the page's file chooser
itself, with the files WebDriver set, and shows no GTK chooser at all (a
click on the dialog's zone under WebDriver opens no window), so no chooser
is there for xdotool to type a path into.

Usage (inside tests/support/with-desktop-session):
    web_import_check.py PROGRAM
"""
import json
import math
import struct
import subprocess
import sys
import time
import wave

from page_checks import HOSTS, check, click_until, click_when_enabled, failures, tidy_folder, wait_until
from signed_in_window import SignedInWindow
from web_upload_check import PAGE_ORIGIN, file_part, header, start_relay, stub_log

DIALOG = "//div[@role='dialog'][@aria-modal='true']"
UPLOAD_PATH = "/api/simple/meetings/upload"


def write_recording(path, seconds=15, rate=44_100):
    """A stereo 16-bit WAV: a 440 Hz tone on the left, 660 Hz on the right."""
    frames = bytearray()
    for i in range(seconds * rate):
        left = int(12_000 * math.sin(2 * math.pi * 440 * i / rate))
        right = int(12_000 * math.sin(2 * math.pi * 660 * i / rate))
        frames += struct.pack("<hh", left, right)
    with wave.open(str(path), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def check_preview_and_upload(window, recording, digest):
    """The import dialog's preview shows the recording, and its 'Importer'
    sends the file whole through the web view; the new card shows."""
    driver = window.driver
    size = recording.stat().st_size
    name = window.element(f"{DIALOG}//*[contains(@class,'import-file-name')]", 20)
    shown = f"{size / (1024 * 1024):.2f} MB"
    size_shown = window.element(f"{DIALOG}//*[contains(@class,'import-file-size')]", 5)
    check(name is not None and name.text == recording.name and size_shown is not None and size_shown.text == shown,
          f"the preview shows the file's name and size: {name.text if name else None}, "
          f"{size_shown.text if size_shown else None} (want {recording.name}, {shown})")
    check(click_when_enabled(driver, f"{DIALOG}//button[contains(@class,'primary')][.='Importer']", 20),
          "the preview's 'Importer' is clicked")

    def sent():
        return [r for r in stub_log(window.folder) if r["path"] == UPLOAD_PATH and r["method"] == "POST"]
    posts = wait_until(sent, 60) or []
    check(len(posts) == 1, f"one upload reaches the stand-in: {len(posts)}")
    part = file_part(posts[-1]) if posts else {}
    check(part.get("size") == size and part.get("sha256") == digest,
          f"its file part is the file: {part.get('size')} bytes, SHA-256 {part.get('sha256')} "
          f"(sha256sum: {digest}, {size} bytes)")
    # The page names every upload's part "recording.<extension>".
    check(part.get("filename") == "recording.wav", f"as the page names it, the extension kept: {part.get('filename')!r}")
    check(bool(posts) and header(posts[-1], "Origin") == PAGE_ORIGIN,
          f"sent by the web view from the page's origin: {header(posts[-1], 'Origin') if posts else None}")
    relayed = [json.loads(line) for line in (window.folder / "relay.jsonl").read_text().splitlines()]
    check({"target": f"{HOSTS[0]}:443", "relayed": True} in relayed, f"through the relay: {relayed[:3]}")
    card = window.element("//article[contains(@class,'meeting-card')][.//*[contains(., 'Entretien client')]]", 30)
    check(card is not None, "the imported meeting's card shows in the list")


class ImportWindow(SignedInWindow):
    """The signed-in program whose web view reaches the stand-in through the
    relay, with a recording on disk to import and its SHA-256."""

    def __init__(self, program, prefix):
        super().__init__(program, prefix)
        self.relay, self.relay_port = start_relay(self.folder, self.port)
        self.recording = self.folder / "Entretien client.wav"
        write_recording(self.recording)
        self.digest = subprocess.run(["sha256sum", str(self.recording)], capture_output=True, text=True,
                                     check=True).stdout.split()[0]

    def open_meetings(self):
        return self.open("/meetings", arguments=[
            f"--test-web-view-relay={self.relay_port}", f"--test-web-view-cert={self.folder / 'cert.pem'}"])

    def close(self):
        super().close()
        self.relay.terminate()
        self.relay.wait()


def main(program):
    started = time.monotonic()
    window = ImportWindow(program, "vantrel-web-import-")
    recording, digest = window.recording, window.digest
    try:
        driver = window.open_meetings()
        field = click_until(driver, "//button[.='Importer']",
                            "//input[contains(concat(' ', @class, ' '), ' import-input ')]", 60)
        if check(bool(field), "the page's 'Importer' opens the import dialog with its file input"):
            field[0].send_keys(str(recording))
        check_preview_and_upload(window, recording, digest)
    finally:
        window.close()
    tidy_folder(window.folder)
    print(f"web: import window {int(time.monotonic() - started)} s")
    print(f"web import check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
