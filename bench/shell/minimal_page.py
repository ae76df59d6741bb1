"""The minimal side of the page benchmarks: the built page served on
127.0.0.1 by program_asset_http_server (the program's own answers to its
application origin, content policy included) and shown by
minimal_page_program under WebKitWebDriver, as the program is."""
import subprocess

from selenium.webdriver import WebKitGTK, WebKitGTKOptions

MINIMAL_CANNOT_SIGN_IN = ("the minimal program cannot be signed in: the page reads its session from the program's "
                          "secret store and reaches the backend through its HTTP plug-in, both behind the program's "
                          "bridge, which a minimal WebKitGTK program has not")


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
