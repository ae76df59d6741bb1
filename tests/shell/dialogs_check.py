#!/usr/bin/python3
"""The real program's dialogs and file writes, driven by WebDriver
(WebKitWebDriver + Selenium) under a window manager, the dialogs answered
with key presses: the save dialog starts in the documents folder and answers
the name typed, the page then writes exactly that file (checked with
sha256sum) and nothing else of the user's (another documents file, a path
climbing out of the data folder, the saved path through a folder replaced by
a link since); a cancelled save answers null; each kind of message answers
the button pressed.

Usage (inside tests/support/with-desktop-session):
    dialogs_check.py PROGRAM
"""
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path


from page_checks import check, failures, start_program_driver, start_window_manager, wait_for_page, wait_until


def window_ids(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], capture_output=True, text=True)
    return [int(line) for line in out.stdout.split()]


def transient_for(window_id):
    out = subprocess.run(["xprop", "-id", str(window_id), "WM_TRANSIENT_FOR"], capture_output=True, text=True).stdout
    return int(out.rsplit("#", 1)[1].strip(), 16) if "#" in out else None


# Starts a call and leaves its outcome in window.__calls[name].
START = """
    window.__calls = window.__calls || {};
    const name = arguments[0];
    window.__calls[name] = undefined;
    window.__VANTREL__.core.invoke(arguments[1], arguments[2])
      .then((v) => { window.__calls[name] = { ok: v === undefined ? null : v }; },
            (e) => { window.__calls[name] = { err: String(e) }; });
"""


def start(driver, name, command, args):
    driver.execute_script(START, name, command, args)


def outcome(driver, name, seconds=10):
    return wait_until(lambda: driver.execute_script("return window.__calls[arguments[0]]", name), seconds)


def invoke(driver, command, args):
    start(driver, "now", command, args)
    return outcome(driver, "now")


def answer_dialog(title, keys, main_id, typed=None):
    """Waits for the dialog titled `title`, gives it the keyboard, types."""
    ids = wait_until(lambda: window_ids(f"^{title}$"))
    if not ids:
        check(False, f"a dialog titled {title} appears")
        return
    dialog = ids[0]
    check(transient_for(dialog) == main_id, f"the dialog {title} is transient for the main window")
    subprocess.run(["xdotool", "windowfocus", "--sync", str(dialog)], check=True)
    time.sleep(0.2)  # the dialog takes the keyboard focus once mapped
    if typed is not None:
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "15", typed], check=True)
    for key in keys:
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)


def sha256(path):
    out = subprocess.run(["sha256sum", str(path)], capture_output=True, text=True, check=True).stdout
    return out.split()[0]


def check_save_and_write(driver, home, main_id):
    documents = home / "Documents"
    start(driver, "save", "plugin:dialog|save",
          {"options": {"title": "Exporter la transcription", "defaultPath": "Transcription.md",
                       "filters": [{"name": "Document Markdown", "extensions": ["md"]}]}})
    answer_dialog("Exporter la transcription", ["Return"], main_id, typed="export-test.md")
    saved = outcome(driver, "save")
    chosen = documents / "export-test.md"
    check(saved == {"ok": str(chosen)}, f"save answers the typed name in the documents folder: {saved}")

    content = bytes(random.Random(24).randrange(256) for _ in range(20000))
    written = invoke(driver, "plugin:fs|write_file", {"path": str(chosen), "data": list(content)})
    check(written == {"ok": None}, f"write_file to the saved path replies: {written}")
    check(chosen.exists() and sha256(chosen) == hashlib.sha256(content).hexdigest(),
          "the file holds the page's bytes (sha256sum)")

    bashrc = home / ".bashrc"
    before = sha256(bashrc)
    data_dir = home / "data" / "vantrel-desktop"
    for path in (documents / "other.md", Path(f"{data_dir}/../../.bashrc"), bashrc):
        refused = invoke(driver, "plugin:fs|write_file", {"path": str(path), "data": [112, 119, 110]})
        check(refused == {"err": f"forbidden path: {path}"}, f"write_file to {path} is refused: {refused}")
    check(not (documents / "other.md").exists(), "no other documents file was made")

    # The saved path's folder replaced by a link to the home folder.
    documents.rename(home / "Documents.real")
    documents.symlink_to(home)
    (home / "export-test.md").symlink_to(bashrc)
    refused = invoke(driver, "plugin:fs|write_file", {"path": str(chosen), "data": [112, 119, 110]})
    check(refused == {"err": f"forbidden path: {chosen}"}, f"write_file through a planted link is refused: {refused}")
    check(sha256(bashrc) == before, ".bashrc is unchanged")
    documents.unlink()
    (home / "export-test.md").unlink()
    (home / "Documents.real").rename(documents)

    start(driver, "cancel", "plugin:dialog|save", {"options": {"title": "Exporter encore", "defaultPath": "x.md"}})
    answer_dialog("Exporter encore", ["Escape"], main_id)
    check(outcome(driver, "cancel") == {"ok": None}, f"a cancelled save answers null: {outcome(driver, 'cancel')}")
    again = invoke(driver, "plugin:fs|write_file", {"path": str(chosen), "data": [1]})
    check(again == {"err": f"forbidden path: {chosen}"}, f"after a cancel the earlier choice is not writable: {again}")


def check_messages(driver, main_id):
    cases = [
        ("info", None, "Return", "Ok"),
        ("warning", "YesNo", "Return", "Yes"),
        ("warning", "YesNo", "Escape", "No"),
        ("error", "OkCancel", "Escape", "Cancel"),
        ("info", "YesNoCancel", "alt+n", "No"),
        ("error", {"OkCancelCustom": ["Envoyer", "Retour"]}, "Return", "Envoyer"),
    ]
    for number, (kind, buttons, key, expected) in enumerate(cases):
        title = f"Question {number}"
        args = {"message": "Un enregistrement est en cours.", "title": title, "kind": kind}
        if buttons is not None:
            args["buttons"] = buttons
        start(driver, title, "plugin:dialog|message", args)
        answer_dialog(title, [key], main_id)
        got = outcome(driver, title)
        check(got == {"ok": expected}, f"a {kind} message with {buttons or 'Ok'} answers {key} with {expected}: {got}")


def main(program):
    folder = Path(tempfile.mkdtemp(prefix="vantrel-dialogs-"))
    home = folder / "home"
    (home / "Documents").mkdir(parents=True)
    (home / ".config").mkdir()
    (home / ".config" / "user-dirs.dirs").write_text('XDG_DOCUMENTS_DIR="$HOME/Documents"\n')
    (home / ".bashrc").write_text("# the user's own\n")
    os.environ.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / "data"),
                      XDG_STATE_HOME=str(home / "state"), XDG_CACHE_HOME=str(home / "cache"))
    manager = start_window_manager(folder)
    driver = start_program_driver(program, folder)
    try:
        wait_for_page(driver)
        main_ids = wait_until(lambda: window_ids("^Vantrel$"))
        check(len(main_ids) == 1, f"one main window: {main_ids}")
        main_id = main_ids[0]
        check_save_and_write(driver, home, main_id)
        check_messages(driver, main_id)
    finally:
        driver.quit()
        manager.terminate()
        manager.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"dialogs check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    # A check that failed and ended the run early returns nothing: the run
    # still fails.
    sys.exit(main(sys.argv[1]) or (1 if failures else 0))
