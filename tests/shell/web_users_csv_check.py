#!/usr/bin/python3
"""The back office's users export in the real window: "Exporter
utilisateurs", then "CSV", opens the program's save dialog (answered with
xdotool), and the file where it pointed starts with the byte-order mark
EF BB BF (read with xxd), holds the stand-in's accounts, and writes a
company named like a formula with a leading "'".

Usage (inside tests/support/with-desktop-session):
    web_users_csv_check.py PROGRAM
"""
import json
import subprocess
import sys
import time

from page_checks import check, choose_from_menu, failures, tidy_folder
from signed_in_window import PROFILE, TOKEN, USER, SignedInWindow
from web_export_check import answer_save, documents_folder, read_saved

EXPORT = "//button[@aria-haspopup='menu'][normalize-space(.)='Exporter utilisateurs']"
CSV = "//button[@role='menuitem'][starts-with(normalize-space(.), 'CSV')]"


def main(program):
    started = time.monotonic()
    window = SignedInWindow(program, "vantrel-web-users-csv-")
    documents = documents_folder(window.folder)
    try:
        window.post("/__page/state", {"users": {TOKEN: {**USER, "is_admin": True}}})
        window.post("/__admin/state", {"users": 2, "named": [
            {"id": 2, "email": "lucie.martin@example.com", "full_name": "Lucie Martin", "company_name": "=HYPERLINK(\"x\")"}]})
        assets = window.folder / "assets"
        assets.mkdir()
        (assets / "settings.json").write_text(json.dumps({"administratorEmails": PROFILE["email"]}))
        driver = window.open("/admin?tab=statistics", arguments=[f"--test-asset-dir={assets}"])
        main_id = window.main_window()

        check(choose_from_menu(driver, EXPORT, CSV, 60), "'Exporter utilisateurs' opens its menu, and 'CSV' is chosen")
        if main_id is not None:
            answer_save(main_id, "utilisateurs.csv")
        saved = documents / "utilisateurs.csv"
        on_disk = read_saved(documents, saved.name)
        head = subprocess.run(["xxd", "-p", "-l", "3", str(saved)], capture_output=True, text=True).stdout.strip() if on_disk else ""
        check(head == "efbbbf", f"it starts with the byte-order mark: {head!r}")
        text = on_disk.decode("utf-8-sig", errors="replace")
        check("lucie.martin@example.com" in text, "it holds the stand-in's accounts")
        check("\"'=HYPERLINK(\"\"x\"\")\"" in text, f"a formula-looking company is written as text: {text[:300]!r}")
    finally:
        window.close()
    tidy_folder(window.folder)
    print(f"web: users csv window {int(time.monotonic() - started)} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
