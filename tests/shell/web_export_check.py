#!/usr/bin/python3
"""The real program's meeting detail exports a meeting of the stand-in
backend to files the user names in the save dialog, driven by WebDriver
under a window manager, the dialog answered with xdotool (type + Return):
the summary's and the transcript's PDFs on disk pass pdfinfo and hold their
texts in order, and a 10 MB Markdown export of the transcript, one reply
grown to 10 MB in the detail (its bytes cross the bridge as Base64 text), is
on disk whole, its replies in order. Each is chosen from the "Exporter" menu
of its tab, and each success shows the saved confirmation. The time from the
dialog's answer is printed against its 3 s.

Usage (inside tests/support/with-desktop-session):
    web_export_check.py PROGRAM
"""
import os
import subprocess
import sys
import time
from pathlib import Path

from selenium.webdriver.common.by import By

from page_checks import (check, choose_from_menu, failures, post_to_backend, private_folders, start_page_backend,
                         start_program_driver, start_window_manager, tidy_folder, wait_for_page, wait_until)

TOKEN = "t-export"
BIG = 10 * 1024 * 1024
MEETING = {"id": "m-1", "title": "Point d'équipe 12/03", "user_id": "9", "created_at": "2026-03-12T09:00:00Z",
           "transcript_status": "completed", "transcript_text": "Léa: Bonjour à tous.\n\nHugo: On commence par le budget.",
           "summary_status": "completed", "summary_text": "# Décisions\n\nLe budget est validé."}

# Hugo's reply made 10 MB long as typing would set it (the detail follows
# its field's input events), without typing 10 MB, then left.
GROW = """
    const field = document.querySelector('textarea.transcript-text-input');
    const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
    setValue.call(field, field.value + ' ' + 'x'.repeat(arguments[0]));
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.blur();
"""


def transient_for(window_id):
    out = subprocess.run(["xprop", "-id", str(window_id), "WM_TRANSIENT_FOR"], capture_output=True, text=True).stdout
    return int(out.rsplit("#", 1)[1].strip(), 16) if "#" in out else None


def save_dialog(main_id, seconds=60):
    """The save dialog the page opened: the window transient for the main one."""
    def found():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ".*"], capture_output=True, text=True)
        return next((int(w) for w in out.stdout.split() if transient_for(int(w)) == main_id), None)
    # Against a dialog that never opens: a loaded machine took over 20 s.
    return wait_until(found, seconds)


def click_until_save_dialog(click, main_id):
    """Clicks (click() answers whether it could) until the save dialog is
    there: under load a click now and then reaches the page and opens
    nothing. A second click only after 40 s without a dialog, and a third
    never. True once the dialog shows."""
    for attempt in range(2):
        if not click():
            return False
        if save_dialog(main_id, 40 if attempt == 0 else 60) is not None:
            return True
        print("note: no save dialog 40 s after the click; clicking once more")
    return False


def answer_save(main_id, name):
    """Types the file name into the save dialog and presses Return; the time of the key press."""
    dialog = save_dialog(main_id)
    if not check(dialog is not None, "the save dialog opens, transient for the main window"):
        return None
    # Keys sent before the dialog holds the keyboard focus go elsewhere, or
    # reach the name field half-way (a starved machine once gave it "aa"
    # before the name): ask for the focus until X says the dialog has it.
    def focused():
        subprocess.run(["xdotool", "windowfocus", "--sync", str(dialog)], capture_output=True, timeout=10)
        out = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
        return out.isdigit() and int(out) == dialog
    if not check(bool(wait_until(focused, 30)), "the save dialog takes the keyboard focus"):
        return None
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "15", name], check=True)
    pressed = time.monotonic()
    subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], check=True)
    return pressed


def documents_folder(folder):
    """A new home in `folder` whose documents folder, where the save dialog
    opens, is home/Documents; answers that folder."""
    home = folder / "home"
    documents = home / "Documents"
    documents.mkdir(parents=True)
    config = Path(os.environ["XDG_CONFIG_HOME"])
    config.mkdir(parents=True, exist_ok=True)
    (config / "user-dirs.dirs").write_text('XDG_DOCUMENTS_DIR="$HOME/Documents"\n')
    os.environ["HOME"] = str(home)
    return documents


def read_saved(documents, name, seconds=30):
    """The bytes of the file `name` once written in `documents` (b"" if it
    never is), checked to be there."""
    saved = documents / name
    on_disk = wait_until(lambda: saved.exists() and saved.stat().st_size > 0 and saved.read_bytes(), seconds) or b""
    check(bool(on_disk), f"the export is where the dialog pointed: {sorted(p.name for p in documents.iterdir())}")
    return on_disk


DIALOG = "//div[@role='dialog'][@aria-modal='true']"


def export(driver, item):
    """Opens the detail's "Exporter" menu and chooses the item."""
    menu = f"{DIALOG}//button[@aria-haspopup='menu'][.='Exporter']"
    check(bool(wait_until(lambda: driver.find_elements(By.XPATH, menu), 60)), "the transcript offers its menu")
    choice = f"//button[@role='menuitem'][starts-with(., '{item}')]"
    check(choose_from_menu(driver, menu, choice, 60, before_choosing=lambda: driver.execute_script(WATCH)),
          f"the menu offers {item}, and it is chosen")


def open_detail(driver, meeting_id, title):
    driver.execute_script(f"window.location.assign('/meetings/{meeting_id}')")
    heading = f"{DIALOG}//h2[.=\"{title}\"]"
    if not check(bool(wait_until(lambda: driver.find_elements(By.XPATH, heading), 60)), f"the detail of {title} is drawn"):
        print(f"the page shows {driver.current_url}: {driver.execute_script('return document.body.innerText')[:600]!r}")


# The saved confirmation shows for under a second: an observer notes it.
WATCH = """
    window.__confirmed = false;
    const seen = () => [...document.querySelectorAll('[role=status]')]
        .some((status) => status.textContent.includes('Enregistrement sauvegardé avec succès'));
    new MutationObserver((changes, observer) => {
      if (seen()) { window.__confirmed = true; observer.disconnect(); }
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
"""


def confirmed(driver, seconds=90):
    """The saved confirmation the detail shows for an export (watched since
    the export was asked for). The document is made after the dialog is
    answered: on a loaded two-core machine that took over 20 s."""
    seen = wait_until(lambda: driver.execute_script("return window.__confirmed === true"), seconds)
    if not seen:
        notices = driver.execute_script(
            "return [...document.querySelectorAll('[role=status],[role=alert]')].map((n) => n.textContent)")
        print(f"no confirmation; the page's notices: {notices!r}")
    return seen


def check_pdf(pdf, texts):
    """The PDF is where the dialog said, pdfinfo reads it, and it holds the texts in order."""
    check(bool(wait_until(pdf.exists, 20)), f"{pdf.name} is where the dialog said: {sorted(p.name for p in pdf.parent.iterdir())}")
    if not pdf.exists():
        return
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True)
    check(info.returncode == 0 and "Pages:" in info.stdout, f"pdfinfo reads {pdf.name}: {info.stderr.strip()}")
    text = " ".join(subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True).stdout.split())
    found = [text.find(part) for part in texts]
    check(all(at >= 0 for at in found) and found == sorted(found), f"{pdf.name} holds {texts} in order: {text[:200]!r}")


def main(program):
    folder = private_folders("vantrel-web-export-")
    documents = documents_folder(folder)
    manager = start_window_manager(folder)
    backend, port = start_page_backend(folder)
    post_to_backend(folder, port, "/__page/state", {"users": {TOKEN: {"id": 9, "email": "lea@example.fr"}}})
    post_to_backend(folder, port, "/__page/meetings", {"meetings": [MEETING]})
    post_to_backend(folder, port, "/__profile/state", {"accounts": {TOKEN: {
        "profile": {"id": 9, "email": "lea@example.fr", "full_name": "Léa Martin"}, "share_id": "LEA123", "contacts": []}}})
    driver = start_program_driver(program, folder, port, script_timeout=60)
    try:
        wait_for_page(driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
        main_ids = wait_until(lambda: [int(w) for w in subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Vantrel$"], capture_output=True, text=True).stdout.split()])
        check(len(main_ids) == 1, f"one main window: {main_ids}")
        main_id = main_ids[0]
        stored = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            f"window.__VANTREL__.core.invoke('secure_set', {{key: 'auth_token', value: '{TOKEN}'}})"
            ".then(() => done(true), (e) => done(String(e)));")
        check(stored is True, f"the session token is stored: {stored}")

        # A completed summary: the detail opens on it.
        open_detail(driver, "m-1", "Point d'équipe 12/03")
        export(driver, "Exporter en PDF")
        answer_save(main_id, "synthese-check.pdf")
        check(bool(confirmed(driver)), "the summary's export shows the saved confirmation")
        check_pdf(documents / "synthese-check.pdf", ["Décisions", "Le budget est validé."])

        open_detail(driver, "m-1?tab=transcription", "Point d'équipe 12/03")
        export(driver, "Exporter en PDF")
        answer_save(main_id, "transcription-check.pdf")
        check(bool(confirmed(driver)), "the transcript's export shows the saved confirmation")
        check_pdf(documents / "transcription-check.pdf", ["Léa", "Bonjour à tous.", "Hugo", "On commence par le budget."])

        reply = f"{DIALOG}//div[@data-entry='1']//*[contains(., 'On commence par le budget.')][not(*)]"
        check(bool(wait_until(lambda: driver.find_elements(By.XPATH, reply), 20)), "Hugo's reply is shown")
        driver.find_element(By.XPATH, reply).click()
        check(bool(wait_until(lambda: driver.find_elements(By.CSS_SELECTOR, "textarea.transcript-text-input"), 20)),
              "a click on the reply edits it")
        driver.execute_script(GROW, BIG)
        export(driver, "Exporter en Markdown")
        pressed = answer_save(main_id, "transcription-big.md")
        big = documents / "transcription-big.md"
        # Written whole: the grown reply ends the file.
        end = ("x" * 64 + "\n\n").encode()

        def whole():
            return big.exists() and big.stat().st_size > BIG and big.read_bytes().endswith(end) and time.monotonic()

        on_disk = wait_until(whole, 150)
        seconds = on_disk - pressed if on_disk and pressed else None
        size = big.stat().st_size if big.exists() else 0
        check(size > BIG, f"the 10 MB export is on disk: {size} bytes")
        check(seconds is not None, "the 10 MB export is written whole after the dialog's answer")
        if big.exists():
            head = big.read_text(encoding="utf-8")[:400]
            check(head.startswith("# ") and "Point d'équipe 12/03" in head.split("\n", 1)[0]
                  and "**Léa:** Bonjour à tous." in head and "**Hugo:** On commence par le budget. xxx" in head,
                  f"the export's replies in order: {head[:200]!r}")
        if seconds is not None:
            print(f"web: a {size} byte export written in {seconds:.2f} s "
                  f"({'within' if seconds <= 3 else 'OVER'} its 3 s; the bytes cross as Base64 text)")
        check(bool(confirmed(driver)), "the big export shows the saved confirmation")
    finally:
        driver.quit()
        backend.terminate()
        backend.wait()
        manager.terminate()
        manager.wait()
    tidy_folder(folder)
    print(f"web export check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    # A check that failed and ended the run early returns nothing: the run
    # still fails.
    sys.exit(main(sys.argv[1]) or (1 if failures else 0))
