"""A webhook's signing secret in the real window: the back office shows it
once after the creation, and once its dialog is closed and the program has
ended, no file of the program's four XDG folders (daily logs, the web view's
storage, the page's stored data) holds it (grep -rF).

Usage: web_secret_check.py <vantrel-web-test>"""
import json
import subprocess
import sys
import time
from pathlib import Path

from selenium.webdriver.common.by import By
from selenium.webdriver.support.select import Select

from page_checks import check, failures, wait_until
from signed_in_window import PROFILE, TOKEN, USER, SignedInWindow

SECRET = "whsec_Rt5Kp2Lq8Vz3Mx7Nc1Bd"
FOLDERS = ("xdg_data_home", "xdg_state_home", "xdg_cache_home", "xdg_config_home")


def main(program):
    window = SignedInWindow(program, "vantrel-web-secret-")
    try:
        window.post("/__page/state", {"users": {TOKEN: {**USER, "is_admin": True}}})
        window.post("/__admin/state", {"users": 2, "named": [{"id": 2, "email": "lucie.martin@example.com", "full_name": "Lucie Martin"}]})
        window.post("/__integrations/state", {"secret": SECRET})
        assets = window.folder / "assets"
        assets.mkdir()
        (assets / "settings.json").write_text(json.dumps({"administratorEmails": PROFILE["email"]}))
        driver = window.open("/admin?tab=webhooks", arguments=[f"--test-asset-dir={assets}"])

        create = window.element("//button[normalize-space(.)='Nouveau webhook']", 40)
        check(create is not None, "the webhooks tab offers a new webhook")
        if create is None:
            return 1
        create.click()
        picker = window.element("//*[@role='dialog']//select")
        option = window.element("//*[@role='dialog']//select/option[contains(., 'lucie.martin@example.com')]", 40)
        check(picker is not None and option is not None, "the dialog lists the stand-in's users")
        if picker is None or option is None:
            return 1
        Select(picker).select_by_value(option.get_attribute("value"))
        window.element("//*[@role='dialog']//input[@type='url']").send_keys("https://crm.example.fr/hooks/vantrel")
        window.element("//*[@role='dialog']//button[normalize-space(.)='Créer']").click()
        shown = window.element(f"//*[@role='dialog']//code[normalize-space(.)='{SECRET}']", 40)
        check(shown is not None, "the secret is shown once after the creation")
        close = window.element("//*[@role='dialog']//button[normalize-space(.)='Fermer']")
        if close is not None:
            close.click()
        gone = wait_until(lambda: not driver.find_elements(By.XPATH, f"//*[contains(., '{SECRET}')]"), 20)
        check(bool(gone), "the closed dialog leaves the secret nowhere in the page")
        # The page's store and the web view's storage are written on their
        # own time; then the program ends, closing its files.
        time.sleep(3)
    finally:
        window.close()
    wait_until(lambda: subprocess.run(["pgrep", "-f", str(program)], capture_output=True).returncode != 0, 20)
    folders = [str(window.folder / name) for name in FOLDERS if (window.folder / name).exists()]
    files = subprocess.run(["find", *folders, "-type", "f"], capture_output=True, text=True).stdout.split()
    check(len(files) > 0, f"the program's folders hold files to look in: {len(files)}")
    found = subprocess.run(["grep", "-rlF", SECRET, *folders], capture_output=True, text=True)
    check(found.returncode == 1 and found.stdout == "", f"no file holds the secret: {found.stdout.split()}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1])))
