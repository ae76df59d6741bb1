"""The back office in the real window, for an administrator: the page's
settings file (handed over with --test-asset-dir) names the signed-in user,
the users tab shows the accounts the stand-in holds, and every question
before an action is the page's own dialog (a window.confirm spy set through
WebDriver is never called, and "Non" sends nothing).

Without --test-web-view-relay the web view itself reaches no backend: every
request the stand-in sees came through the bridge's HTTP command, over TLS.

Usage: web_admin_check.py <vantrel-web-test>"""
import json
import sys
from pathlib import Path

from page_checks import check, failures
from signed_in_window import PROFILE, TOKEN, USER, SignedInWindow

SPY = """
window.__confirmCalls = 0;
window.confirm = () => { window.__confirmCalls += 1; return true; };
window.alert = () => { window.__confirmCalls += 1; };
"""


def stub_log(folder):
    return [json.loads(line) for line in (folder / "backend.jsonl").read_text().splitlines()]


def main(program):
    window = SignedInWindow(program, "vantrel-web-admin-")
    try:
        window.post("/__page/state", {"users": {TOKEN: {**USER, "is_admin": True}}})
        start = "2026-12-16T09:00:00"
        window.post("/__admin/state", {
            "users": 3,
            "named": [{"id": 2, "email": "lucie.martin@example.com", "full_name": "Lucie Martin"}],
            "recordings": [{"user_id": "u-7", "full_name": "Chloé Petit", "user_email": "chloe@example.com",
                            "device_type": "desktop", "start_time": start, "session_id": "s-1"}],
        })
        assets = window.folder / "assets"
        assets.mkdir()
        (assets / "settings.json").write_text(json.dumps({"administratorEmails": PROFILE["email"]}))
        driver = window.open("/admin", arguments=[f"--test-asset-dir={assets}"])

        check(window.element("//a[normalize-space(.)='Administration'] | //*[@role='link'][normalize-space(.)='Administration']")
              is not None, "the sidebar offers Administration to the administrator")
        check(window.element("//td[contains(., 'Lucie Martin')]", 40) is not None,
              "the users tab shows an account of the stand-in")
        reads = [r for r in stub_log(window.folder) if r["method"] == "GET" and r["path"] == "/admin/users"]
        check(len(reads) >= 1, f"the users were read from the stand-in through the HTTP command: {len(reads)}")

        driver.execute_script(SPY)
        driver.execute_script("window.history.pushState({}, '', '/admin?tab=recordings');"
                              "window.dispatchEvent(new PopStateEvent('popstate'));")
        stop = window.element("//button[normalize-space(.)='Stop']", 40)
        check(stop is not None, "the live recordings tab lists the stand-in's recording")
        if stop is not None:
            stop.click()
            no = window.element("//*[@role='alertdialog']//button[normalize-space(.)='Non']")
            check(no is not None, "the forced stop asks in the page's own dialog")
            if no is not None:
                no.click()
        check(driver.execute_script("return window.__confirmCalls") == 0, "window.confirm and alert were never called")
        deletes = [r for r in stub_log(window.folder) if r["method"] == "DELETE"]
        check(deletes == [], f"\"Non\" sent nothing: {deletes}")
    finally:
        window.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1])))
