"""The two sides of the page benchmarks, and how they look for a route
drawn. The program runs under WebKitWebDriver as the real-window checks run
it; the minimal side is minimal_page_program under WebKitWebDriver too,
showing the built page that program_asset_http_server serves on 127.0.0.1
with the program's own answers to its application origin (content policy
included). The minimal side cannot be signed in (MINIMAL_CANNOT_SIGN_IN)."""
import os
import subprocess
import sys
import time
from contextlib import contextmanager
from pathlib import Path

from selenium.webdriver import WebKitGTK, WebKitGTKOptions

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "shell"))

from page_checks import (check, private_folders, start_page_backend, start_program_driver,  # noqa: E402
                         start_window_manager, stop_helpers, tidy_folder, wait_for_page)

MINIMAL_CANNOT_SIGN_IN = ("the minimal program cannot be signed in: the page reads its session from the program's "
                          "secret store and reaches the backend through its HTTP plug-in, both behind the program's "
                          "bridge, which a minimal WebKitGTK program has not")

SIGN_IN = ".auth-form input"
FRAME = ".frame-profile"
LOOK_SECONDS = float(os.environ.get("VANTREL_BENCH_LOOK_MS", "5")) / 1000
DRAWN_WITHIN_SECONDS = 30

# The page's clock and its navigation's start (epoch ms) when the element is
# there (on the path, if one is given), else null.
LOOK = """
return document.querySelector(arguments[0]) !== null && (arguments[1] === null || location.pathname === arguments[1])
  ? [performance.now(), performance.timeOrigin] : null;
"""


def start_page_server(asset_server):
    """The asset server: (process, its http://127.0.0.1:PORT)."""
    process = subprocess.Popen([str(asset_server)], stdout=subprocess.PIPE, text=True)
    port = process.stdout.readline().strip()
    if not port.isdigit():
        process.kill()
        raise SystemExit(f"{asset_server} gave no port: {port!r}")
    return process, f"http://127.0.0.1:{port}"


def start_minimal_driver(minimal, folder, url):
    """minimal_page_program showing url under WebKitWebDriver, its log in
    folder/webdriver.log."""
    options = WebKitGTKOptions()
    options.binary_location = str(minimal)
    options.add_argument("--automation")
    options.add_argument(url)
    options.set_capability("browserName", "minimal_page_program")
    driver = WebKitGTK(executable_path="WebKitWebDriver", options=options,
                       service_log_path=str(folder / "webdriver.log"))
    driver.set_script_timeout(20)
    return driver


@contextmanager
def signed_out(side, program, prefix, asset_server=None):
    """A fresh program, signed out, in folders of its own: side "program"
    (the program, on the page's stand-in backend) or "minimal" (program is
    minimal_page_program, on asset_server's page). Yields (driver, folder,
    asked_ms) once the WebDriver session is there; asked_ms is the epoch ms
    just before the session was asked for (which spawns the program)."""
    folder = private_folders(prefix)
    helpers = [start_window_manager(folder)]
    driver = None
    try:
        if side == "program":
            backend, port = start_page_backend(folder)
            helpers.append(backend)
            asked_ms = time.time() * 1000
            driver = start_program_driver(program, folder, port)
        else:
            server, url = start_page_server(asset_server)
            helpers.append(server)
            asked_ms = time.time() * 1000
            driver = start_minimal_driver(program, folder, url + "/")
        yield driver, folder, asked_ms
    finally:
        if driver is not None:
            driver.quit()
        stop_helpers(helpers)
        tidy_folder(folder)


def wait_for_sign_in(driver):
    wait_for_page(driver, ready=f"document.querySelector('{SIGN_IN}') !== null")


def first_look(driver, selector, path):
    """Looks for the element every LOOK_SECONDS until it is there: ((the
    page's ms since its navigation's start, the navigation's start in epoch
    ms) at the look that found it, the mean length of a look in ms), or None
    (and a failed check) when it never came."""
    looks = 0
    started = time.monotonic()
    while time.monotonic() - started < DRAWN_WITHIN_SECONDS:
        looks += 1
        try:
            found = driver.execute_script(LOOK, selector, path)
        except Exception:  # the old document is going away
            found = None
        if found is not None:
            return (found[0], found[1]), (time.monotonic() - started) * 1000 / looks
        time.sleep(LOOK_SECONDS)
    check(False, f"{selector} drawn within {DRAWN_WITHIN_SECONDS} s")
    return None
