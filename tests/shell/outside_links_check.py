#!/usr/bin/python3
"""Links to outside pages in the real program, under WebDriver and openbox,
with a stand-in opener (xdg-open) first in the program's PATH that writes
each address it is given to a file.

- a click on a link with target "_blank" whose address is http, https or
  mailto reaches the opener with that address, also from an element inside
  the link; the page stays where it was and no second window opens;
- a tel: link is asked for and refused by the shell plug-in's own check
  (its pattern names no tel scheme): the refusal is the page's one
  warning, and the link reaches no opener;
- a link of another scheme (ftp:, file:, javascript:, the application's own
  origin), a link without target "_blank", and a link whose click the page
  cancelled itself reach no opener. Each such click is followed by a click
  on a marker link: once the marker has reached the opener, whatever the
  click before it sent would have arrived first.

Usage (inside tests/support/with-desktop-session):
    outside_links_check.py PROGRAM
"""
import os
import sys
import time

from selenium.webdriver.common.by import By

from page_checks import check, failures, private_folders, start_window_manager, tidy_folder, wait_until
from window_check import Program

# Each link: (id, address, target, what it is). The page's own handler
# cancels the click of "cancelled-by-page".
OPENED = [
    ("https", "https://example.invalid/compte-rendu?id=42&x=a%20b", "_blank", "an https link"),
    ("http", "http://example.invalid/aide", "_blank", "an http link"),
    ("mailto", "mailto:support@example.invalid?subject=Vantrel", "_blank", "a mailto link"),
    ("upper-target", "https://example.invalid/cible", "_BLANK", "an https link whose target is \"_BLANK\""),
]
NOT_OPENED = [
    ("tel", "tel:+33102030405", "_blank", "a tel link (refused by the shell open)"),
    ("ftp", "ftp://example.invalid/fichier", "_blank", "an ftp link"),
    ("file", "file:///etc/passwd", "_blank", "a file link"),
    ("javascript", "javascript:void(window.linkScriptRan = true)", "_blank", "a javascript: link"),
    ("app-origin", "/meetings/42", "_blank", "a link of the application's own origin"),
    ("same-window", "https://example.invalid/meme-fenetre", "", "an https link without target \"_blank\""),
    ("cancelled-by-page", "https://example.invalid/annule", "_blank", "an https link the page cancels itself"),
]

ADD_LINKS = """
    const [links] = arguments;
    const list = document.createElement('div');
    list.id = 'outside-links';
    for (const [id, address, target] of links) {
        const link = document.createElement('a');
        link.id = id;
        link.href = address;
        if (target) link.target = target;
        link.style.display = 'block';
        const inner = document.createElement('span');
        inner.id = id + '-inner';
        inner.textContent = id;
        link.appendChild(inner);
        list.appendChild(link);
    }
    document.body.prepend(list);
    document.getElementById('cancelled-by-page').addEventListener('click', (e) => e.preventDefault());
    // What the page's scripts warn of.
    window.warnings = [];
    console.warn = (...parts) => window.warnings.push(parts.join(' '));
"""

OPENER = """#!/bin/sh
printf '%s\\n' "$*" >> "{log}"
"""


def opened(log):
    return log.read_text().splitlines() if log.exists() else []


def main(program):
    folder = private_folders("vantrel-outside-links-")
    manager = start_window_manager(folder)
    bin_folder = folder / "bin"
    bin_folder.mkdir()
    log = folder / "opened.txt"
    opener = bin_folder / "xdg-open"
    opener.write_text(OPENER.format(log=log))
    opener.chmod(0o755)
    run = Program(program, folder, "links",
                  environment={"PATH": f"{bin_folder}:{os.environ.get('PATH', '/usr/bin:/bin')}"})
    try:
        driver = run.driver
        start_url = driver.current_url
        links = OPENED + NOT_OPENED + [("marker", "https://example.invalid/marqueur", "_blank", "the marker")]
        driver.execute_script(ADD_LINKS, [[id_, address, target] for id_, address, target, _ in links])

        def click(id_):
            driver.find_element(By.ID, id_ + "-inner").click()

        expected = []
        for id_, address, _, what in OPENED:
            click(id_)
            expected.append(address)
            check(wait_until(lambda: opened(log) == expected, 10),
                  f"a click on {what} reaches the opener with its address: {opened(log)}")

        for id_, address, _, what in NOT_OPENED:
            click(id_)
            click("marker")
            expected.append("https://example.invalid/marqueur")
            arrived = wait_until(lambda: len(opened(log)) >= len(expected), 10)
            # Anything sent before the marker had a second more to arrive.
            time.sleep(1)
            check(arrived and opened(log) == expected, f"a click on {what} reaches no opener: {opened(log)}")

        check(driver.execute_script("return window.linkScriptRan === undefined"), "the javascript: link did not run")
        check(driver.current_url == start_url, f"the page stayed where it was: {driver.current_url}")
        check(len(driver.window_handles) == 1, f"no second window opened: {driver.window_handles}")
        warned = driver.execute_script("return window.warnings")
        check(warned == ["[shell] this URL may not be opened: tel:+33102030405"],
              f"the tel: link was asked for and refused, alone: {warned}")
    finally:
        run.end()
        manager.terminate()
        manager.wait()
        tidy_folder(folder)
    print(f"outside links check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
