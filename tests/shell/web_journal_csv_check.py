#!/usr/bin/python3
"""The organisation journal's export in the real window: an organisation's
administrator opens "Journal", "Exporter CSV" opens the program's save
dialog (answered with xdotool), and the file where it pointed starts with
the byte-order mark EF BB BF and ends every line with CR LF (read with
xxd), an actor named like a formula written with a leading "'".

Usage (inside tests/support/with-desktop-session):
    web_journal_csv_check.py PROGRAM
"""
import subprocess
import sys
import time

from page_checks import check, click_when_enabled, failures, tidy_folder
from signed_in_window import TOKEN, USER, SignedInWindow
from web_export_check import answer_save, documents_folder, read_saved

EXPORT = "//button[normalize-space(.)='Exporter CSV']"
SCOPE = {"is_super_admin": False, "org_ids": ["lyon"], "entry_org_id": "lyon"}


def event(number, actor, action, metadata):
    return {"id": f"ev-{number}", "created_at": f"2026-11-30T1{number}:00:00Z", "actor_user_id": "u1",
            "actor_email": "ana@example.fr", "actor_full_name": actor, "action": action,
            "organization_name": "Équipe Lyon", "target_type": "user", "target_id": f"user-{number}",
            "metadata": metadata, "ip_address": "10.0.0.1"}


def main(program):
    started = time.monotonic()
    window = SignedInWindow(program, "vantrel-web-journal-csv-")
    documents = documents_folder(window.folder)
    try:
        window.post("/__page/state", {"users": {TOKEN: {**USER, "admin_scope": SCOPE}}})
        window.post("/__org_admin/state", {"organizations": [{"id": "lyon", "name": "Équipe Lyon"}]})
        window.post("/__org_journal/state", {"events": {"lyon": [
            event(2, "=cmd", "member.role_changed", {"previous_role": "admin"}),
            event(1, "Ana Lima", "member.invited", {"email": "ben@example.fr", "role": "membre"})]}})
        driver = window.open("/")
        main_id = window.main_window()
        driver.execute_script("window.location.assign(arguments[0])", "/org/lyon/admin/audit")
        check(click_when_enabled(driver, EXPORT, 60), "'Exporter CSV' is clicked")
        if main_id is not None:
            answer_save(main_id, "journal.csv")
        saved = documents / "journal.csv"
        on_disk = read_saved(documents, saved.name)
        dump = subprocess.run(["xxd", "-p", "-c", "1000000", str(saved)], capture_output=True, text=True).stdout.strip() if on_disk else ""
        check(dump.startswith("efbbbf"), f"it starts with the byte-order mark: {dump[:6]!r}")
        # Every line feed follows a carriage return, and there is one per line break.
        bytes_ = [dump[i:i + 2] for i in range(0, len(dump), 2)]
        breaks = [i for i, byte in enumerate(bytes_) if byte == "0a"]
        check(len(breaks) == 2 and all(i > 0 and bytes_[i - 1] == "0d" for i in breaks)
              and bytes_.count("0d") == len(breaks), f"its three lines are joined by CR LF, no line feed alone: {dump!r}")
        text = on_disk.decode("utf-8-sig", errors="replace")
        check(text.startswith("created_at,actor_email,actor_full_name,action,"), f"the header first: {text[:80]!r}")
        check(",'=cmd,member.role_changed," in text, f"an actor named like a formula is written as text: {text!r}")
    finally:
        window.close()
    tidy_folder(window.folder)
    print(f"web: journal csv window {int(time.monotonic() - started)} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
