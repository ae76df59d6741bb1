#!/usr/bin/python3
"""The real program's page exports a transcript to a file the user names in
the save dialog, driven by WebDriver under a window manager, the dialog
answered with xdotool (type + Return): the PDF on disk passes pdfinfo, and
a 10 MB Markdown export (its bytes cross the bridge as Base64 text) is on
disk whole; both are chosen from the transcript's "Exporter" menu. The time
from the dialog's answer is printed against its 3 s.

Usage (inside tests/support/with-desktop-session):
    web_export_check.py PROGRAM
"""
import os
import subprocess
import sys
import time
from pathlib import Path

from selenium.webdriver.common.by import By

from page_checks import (check, failures, private_folders, start_program_driver, start_window_manager, tidy_folder,
                         wait_for_page, wait_until)

BIG = 10 * 1024 * 1024


def transient_for(window_id):
    out = subprocess.run(["xprop", "-id", str(window_id), "WM_TRANSIENT_FOR"], capture_output=True, text=True).stdout
    return int(out.rsplit("#", 1)[1].strip(), 16) if "#" in out else None


def save_dialog(main_id):
    """The save dialog the page opened: the window transient for the main one."""
    def found():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ".*"], capture_output=True, text=True)
        return next((int(w) for w in out.stdout.split() if transient_for(int(w)) == main_id), None)
    return wait_until(found, 20)


def answer_save(main_id, name):
    """Types the file name into the save dialog and presses Return; the time of the key press."""
    dialog = save_dialog(main_id)
    if not check(dialog is not None, "the save dialog opens, transient for the main window"):
        return None
    subprocess.run(["xdotool", "windowfocus", "--sync", str(dialog)], check=True)
    time.sleep(0.2)  # the dialog takes the keyboard focus once mapped
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "15", name], check=True)
    pressed = time.monotonic()
    subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], check=True)
    return pressed


# The text is set as typing would set it (the page follows its fields' input
# events), without typing 10 MB.
FILL = """
    const [label, text, repeat] = arguments;
    const section = [...document.querySelectorAll('section')].find((s) => s.querySelector('h2')?.textContent === label);
    const field = section.querySelector('textarea');
    const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
    setValue.call(field, repeat ? text + 'x'.repeat(repeat) : text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
"""


def export(driver, section, text, item, repeat=0):
    """Fills the section's text, opens its "Exporter" menu and chooses the item."""
    driver.execute_script(FILL, section, text, repeat)
    menu = f"//section[h2='{section}']//button[@aria-haspopup='menu'][.='Exporter']"
    check(bool(wait_until(lambda: driver.find_elements(By.XPATH, menu), 10)), f"the {section} section offers its menu")
    choice = f"//section[h2='{section}']//button[@role='menuitem'][starts-with(., '{item}')]"

    def opened():
        # A click that lands while the page is still settling (a banner
        # moving the section) opens nothing: click again while closed.
        if driver.find_elements(By.XPATH, choice):
            return True
        button = driver.find_element(By.XPATH, menu)
        if button.get_attribute("aria-expanded") != "true":
            button.click()
        return bool(driver.find_elements(By.XPATH, choice))

    check(bool(wait_until(opened, 20)), f"the menu offers {item}")
    driver.find_element(By.XPATH, choice).click()


def toast(driver, text, seconds=20):
    return wait_until(lambda: driver.find_elements(By.XPATH, f"//*[contains(@class,'toast')][contains(., \"{text}\")]"),
                      seconds)


def main(program):
    folder = private_folders("vantrel-web-export-")
    home = folder / "home"
    documents = home / "Documents"
    documents.mkdir(parents=True)
    config = Path(os.environ["XDG_CONFIG_HOME"])
    config.mkdir(parents=True)
    (config / "user-dirs.dirs").write_text('XDG_DOCUMENTS_DIR="$HOME/Documents"\n')
    os.environ["HOME"] = str(home)
    manager = start_window_manager(folder)
    driver = start_program_driver(program, folder)
    try:
        wait_for_page(driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
        main_ids = wait_until(lambda: [int(w) for w in subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Vantrel$"], capture_output=True, text=True).stdout.split()])
        check(len(main_ids) == 1, f"one main window: {main_ids}")
        main_id = main_ids[0]
        # A held session (the backend is out of reach: the frame presumes it valid).
        stored = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.__VANTREL__.core.invoke('secure_set', {key: 'auth_token', value: 't-export'})"
            ".then(() => done(true), (e) => done(String(e)));")
        check(stored is True, f"the session token is stored: {stored}")
        driver.execute_script("window.location.assign('/exports')")
        check(bool(wait_until(lambda: driver.find_elements(By.XPATH, "//h1[.='Exports']"), 20)), "the exports page is drawn")

        export(driver, "Transcription", "Léa: Bonjour à tous.\nHugo: On commence par le budget.", "Exporter en PDF")
        answer_save(main_id, "transcription-check.pdf")
        pdf = documents / "transcription-check.pdf"
        check(bool(toast(driver, "La transcription a été exportée au format PDF")), "the export reports its success")
        check(pdf.exists(), f"the PDF is where the dialog said: {sorted(p.name for p in documents.iterdir())}")
        info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True) if pdf.exists() else None
        check(info is not None and info.returncode == 0 and "Pages:" in info.stdout,
              f"pdfinfo reads the file: {info.stderr.strip() if info else 'no file'}")

        export(driver, "Transcription", "Léa: ", "Exporter en Markdown", repeat=BIG)
        pressed = answer_save(main_id, "transcription-big.md")
        big = documents / "transcription-big.md"
        on_disk = wait_until(lambda: big.exists() and time.monotonic(), 150)
        seconds = on_disk - pressed if on_disk and pressed else None
        size = big.stat().st_size if big.exists() else 0
        check(size > BIG, f"the 10 MB export is on disk whole: {size} bytes")
        check(seconds is not None, "the 10 MB export is written after the dialog's answer")
        if seconds is not None:
            print(f"web: a {size} byte export written in {seconds:.2f} s "
                  f"({'within' if seconds <= 3 else 'OVER'} its 3 s; the bytes cross as Base64 text)")
        check(bool(toast(driver, "La transcription a été exportée au format Markdown")), "the big export reports its success")
    finally:
        driver.quit()
        manager.terminate()
        manager.wait()
    tidy_folder(folder)
    print(f"web export check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
