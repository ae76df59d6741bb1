"""The real program signed in to the page's stand-in backend, for the checks
of the pages a signed-in user sees (the settings, the reminders): a window
manager, the stand-in with every page route, the user and its profile in
the stand-in's state, the session token in the program's secret store and
the page at the address asked for."""
import json
import subprocess

from selenium.webdriver.common.by import By

from page_checks import (check, invoke, post_to_backend, private_folders, start_page_backend, start_program_driver,
                         start_window_manager, stop_helpers, wait_for_page, wait_until)

TOKEN = "t-settings-8e21"
USER = {"id": 21, "email": "claire@example.fr"}
PROFILE = {"id": 21, "email": "claire@example.fr", "full_name": "Claire Dubois"}


class SignedInWindow:
    def __init__(self, program, prefix):
        self.folder = private_folders(prefix)
        self.manager = start_window_manager(self.folder)
        self.backend, self.port = start_page_backend(self.folder)
        self.driver = None
        self.program = program
        post_to_backend(self.folder, self.port, "/__page/state", {"users": {TOKEN: USER}})
        post_to_backend(self.folder, self.port, "/__profile/state",
                        {"accounts": {TOKEN: {"profile": PROFILE, "share_id": "CLA321", "contacts": []}}})

    def post(self, path, value):
        post_to_backend(self.folder, self.port, path, value)

    def open(self, address, arguments=()):
        """Starts the program (with the test hooks in arguments), stores the
        session and goes to the address."""
        self.driver = start_program_driver(self.program, self.folder, self.port, arguments=arguments)
        wait_for_page(self.driver, ready="!!window.__VANTREL__ && document.querySelector('h1') !== null")
        stored = invoke(self.driver, "secure_set", {"key": "auth_token", "value": TOKEN})
        check(stored == {"ok": None}, f"the session is stored: {stored}")
        self.driver.execute_script("window.location.assign(arguments[0])", address)
        path = address.split("?", 1)[0]
        drawn = wait_until(lambda: self.driver.execute_script(
            "return document.querySelector('.frame-profile') !== null && location.pathname === arguments[0]", path), 40)
        check(bool(drawn), f"the signed-in frame is drawn at {path}")
        return self.driver

    def element(self, xpath, seconds=30):
        found = wait_until(lambda: self.driver.find_elements(By.XPATH, xpath), seconds)
        return found[0] if found else None

    @property
    def data_folder(self):
        return self.folder / "xdg_data_home" / "vantrel-desktop"

    def preferences_file(self):
        """preferences.json as python3 -m json.tool reads it, or None while
        it is missing or not JSON."""
        path = self.data_folder / "preferences.json"
        if not path.exists():
            return None
        shown = subprocess.run(["/usr/bin/python3", "-m", "json.tool", str(path)], capture_output=True, text=True)
        return json.loads(shown.stdout) if shown.returncode == 0 else None

    def daily_log(self):
        logs = (self.data_folder / "logs").glob("vantrel-*.log")
        return "".join(path.read_text(errors="replace") for path in logs)

    def main_window(self):
        ids = wait_until(lambda: [int(w) for w in subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Vantrel$"], capture_output=True, text=True).stdout.split()],
            20)
        check(len(ids) == 1, f"one main window: {ids}")
        return ids[0] if ids else None

    def close(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception as error:  # the program may be gone already
                print(f"note  the session did not end cleanly: {error}")
        stop_helpers([self.manager, self.backend])


def toast_texts(driver):
    """The texts of the pop-ups shown now, one a pop-up."""
    return [e.text for e in driver.find_elements(By.CSS_SELECTOR, ".toast")]
