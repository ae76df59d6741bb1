#!/usr/bin/python3
"""A recording dragged from another program onto the real program's meetings
page is imported whole: a small GTK drag source (tests/shell/drag_source.py)
drags the file's URI onto the middle of the main window with xdotool, the
native side hands the page its path, the page reads the file's bytes from
the program and opens the import dialog on it; its preview names the file
and "Importer" sends it through the web view, the stand-in's log holding
the file's SHA-256. The page cannot read a file that was not dropped: the
recording before its drop, another file of the folder after it.

Usage (inside tests/support/with-desktop-session):
    web_drop_check.py PROGRAM
"""
import subprocess
import sys
import time
from pathlib import Path

from page_checks import check, failures, invoke, tidy_folder
from web_import_check import ImportWindow, check_preview_and_upload

DRAG_SOURCE = Path(__file__).with_name("drag_source.py")


def window_middle(window_id):
    """The middle of the window on the screen, as xdotool reads its geometry."""
    shown = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window_id)],
                           capture_output=True, text=True, check=True).stdout
    geometry = dict(line.split("=", 1) for line in shown.split())
    return int(geometry["X"]) + int(geometry["WIDTH"]) // 2, int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2


def check_not_read(driver, path, when):
    """The page's read of a file that was not dropped is refused."""
    reply = invoke(driver, "read_dropped_audio_file", {"path": str(path)})
    check(reply == {"err": f"Fichier non déposé sur la fenêtre: {path}"}, f"{when}, {path.name} is not read: {reply}")


def main(program):
    started = time.monotonic()
    window = ImportWindow(program, "vantrel-web-drop-")
    other = window.folder / "Autre réunion.wav"
    other.write_bytes(window.recording.read_bytes())
    try:
        # The page listens for desktop drops once its list is drawn.
        driver = window.open_meetings()
        check(bool(window.element("//button[.='Importer']", 30)), "the meetings page is drawn")
        check_not_read(driver, window.recording, "before any drop")
        main_id = window.main_window()
        if main_id is not None:
            x, y = window_middle(main_id)
            dragged = subprocess.run(["/usr/bin/python3", str(DRAG_SOURCE), str(x), str(y), "drop",
                                      window.recording.as_uri()], capture_output=True, text=True, timeout=60)
            check(dragged.returncode == 0, f"the drag source dragged the file onto the window: {dragged.stderr[-400:]}")
            check_preview_and_upload(window, window.recording, window.digest)
            check_not_read(driver, other, "after the drop of another file")
    finally:
        window.close()
    tidy_folder(window.folder)
    print(f"web: drop window {int(time.monotonic() - started)} s")
    print(f"web drop check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
