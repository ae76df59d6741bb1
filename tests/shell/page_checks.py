"""What the checks of the real program share: a check that prints its line
and keeps the failures, a bounded wait, a window manager for the session,
test certificates, the program started under WebDriver, and the page's calls
and events through its bridge (WebDriver scripts)."""
import http.client
import http.server
import json
import os
import shutil
import ssl
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from selenium.common.exceptions import (ElementClickInterceptedException, NoSuchFrameException,
                                        StaleElementReferenceException)
from selenium.webdriver import WebKitGTK, WebKitGTKOptions
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

failures = []


SUPPORT = Path(__file__).resolve().parent.parent / "support"


def page_route_arguments():
    """--routes for every page_routes*.py module: one per area of the page."""
    return [argument for module in sorted(SUPPORT.glob("page_routes*.py")) for argument in ("--routes", str(module))]


# The program's three backend hosts, which the web checks map to a stand-in.
HOSTS = ["api.vantrel.app", "connect.vantrel.app", "vantrel.app"]


def make_certificates(folder, hosts=HOSTS):
    """folder/ca.pem (a test CA) and folder/cert.pem + key.pem, a server
    certificate for the hosts signed by it."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
            "-subj", "/CN=Vantrel-test-CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign", "-keyout", str(folder / "ca.key"), "-out", str(folder / "ca.pem"))
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=" + hosts[0],
            "-keyout", str(folder / "key.pem"), "-out", str(folder / "server.csr"))
    names = ",".join(f"DNS:{host}" for host in hosts)
    (folder / "server.ext").write_text(f"subjectAltName={names}\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", str(folder / "server.csr"), "-CA", str(folder / "ca.pem"), "-CAkey",
            str(folder / "ca.key"), "-CAcreateserial", "-days", "1", "-extfile", str(folder / "server.ext"),
            "-out", str(folder / "cert.pem"))


def start_page_backend(folder):
    """The TLS stand-in backend with every page_routes module, its
    certificate made for the program's hosts: (process, port)."""
    make_certificates(folder)
    ports = folder / "port"
    process = subprocess.Popen(
        ["/usr/bin/python3", str(SUPPORT / "backend_stub.py"), "--port-file", str(ports), "--log",
         str(folder / "backend.jsonl"), "--tls-cert", str(folder / "cert.pem"), "--tls-key", str(folder / "key.pem"),
         "--watch-parent", *page_route_arguments()])
    text = wait_until(lambda: ports.exists() and ports.read_text().strip(), 20)
    return process, int(text)


def post_to_backend(folder, port, path, value):
    """A JSON body to one of the stand-in's control paths (an area's state)."""
    # The chain is checked against the test CA; the name is the stand-in's, not 127.0.0.1.
    context = ssl.create_default_context(cafile=str(folder / "ca.pem"))
    context.check_hostname = False
    connection = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=10)
    connection.request("POST", path, json.dumps(value), {"Content-Type": "application/json", "Host": HOSTS[0]})
    status = connection.getresponse().status
    connection.close()
    if status != 200:
        raise SystemExit(f"{path}: {status}")


def start_connectivity_probe():
    """A plain HTTP server on 127.0.0.1 answering 204 to every GET, for the
    program's connectivity probe; it lives as long as the check."""
    class Answer(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(204)
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Answer)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/generate_204"


def start_program_driver(program, folder, port=None, hosts=HOSTS, arguments=(), script_timeout=20):
    """The program under WebKitWebDriver, its log in folder/webdriver.log.
    With a port, the HTTP command's hosts go to the stand-in on
    127.0.0.1:port and the program trusts folder/ca.pem."""
    options = WebKitGTKOptions()
    options.binary_location = str(program)
    options.add_argument("--automation")
    if port is not None:
        for host in hosts:
            options.add_argument(f"--test-http-stand-in={host}:{port}")
        options.add_argument(f"--test-http-ca={folder / 'ca.pem'}")
        # The program's connectivity probe goes out of the page's reach: it
        # gets a local answer, or the page would read "offline" from the
        # first status on.
        os.environ["VANTREL_PROBE_URL"] = start_connectivity_probe()
    for argument in arguments:
        options.add_argument(argument)
    # The name the program gives its automation sessions.
    options.set_capability("browserName", "Vantrel")
    driver = WebKitGTK(executable_path="WebKitWebDriver", options=options,
                       service_log_path=str(folder / "webdriver.log"))
    driver.set_script_timeout(script_timeout)
    return driver


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_until(predicate, seconds=10):
    """predicate's first true value within seconds, else its last value. A
    look-up that meets a node the page has just replaced (WebDriver's stale
    element) counts as "not yet"."""
    def attempt():
        try:
            return predicate()
        except StaleElementReferenceException:
            return None

    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = attempt()
        if value:
            return value
        time.sleep(0.05)
    return attempt()


def click_when_enabled(driver, xpath, seconds=30):
    """Clicks the first element at xpath once it is enabled; a page that
    draws it anew meanwhile (a re-render, a reload) is looked up again.
    False when none could be clicked in time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = driver.find_elements(By.XPATH, xpath)
            if found and found[0].is_enabled():
                found[0].click()
                return True
        except StaleElementReferenceException:
            pass
        time.sleep(0.05)
    return False


def click_until(driver, button, shown, seconds=60):
    """Clicks the button at xpath `button` until what it opens (xpath
    `shown`) is there, each click given 3 s; answers the elements found at
    `shown`, or None. Under load a click can land while the page is still
    settling (a banner pushing the layout down, a re-render) and open
    nothing."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = driver.find_elements(By.XPATH, shown)
            if found:
                return found
            buttons = driver.find_elements(By.XPATH, button)
            if buttons and buttons[0].is_enabled():
                buttons[0].click()
                found = wait_until(lambda: driver.find_elements(By.XPATH, shown), 3)
                if found:
                    return found
                continue
        except (StaleElementReferenceException, ElementClickInterceptedException):
            pass
        time.sleep(0.05)
    return None


def choose_from_menu(driver, button, item, seconds=60, before_choosing=None):
    """Opens the menu behind the button at xpath `button` and clicks its
    entry at xpath `item`. A click that lands while the page is still
    settling opens nothing: while the menu stays closed the button is
    clicked again, each click given 3 s to show the entry. before_choosing,
    if given, runs just before the entry is clicked. False when the entry
    could not be clicked in time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            entries = driver.find_elements(By.XPATH, item)
            if entries and entries[0].is_enabled():
                if before_choosing:
                    before_choosing()
                entries[0].click()
                return True
            buttons = driver.find_elements(By.XPATH, button)
            if buttons and buttons[0].is_enabled() and buttons[0].get_attribute("aria-expanded") != "true":
                buttons[0].click()
                wait_until(lambda: driver.find_elements(By.XPATH, item), 3)
                continue
        except StaleElementReferenceException:
            pass
        time.sleep(0.05)
    return False


def start_window_manager(folder):
    """openbox on the session's display, once it has said it manages it."""
    log = open(folder / "openbox.log", "w")
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=log, stderr=log)
    ready = wait_until(lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                            capture_output=True, text=True).stdout)
    if not ready:
        manager.kill()
        raise SystemExit("openbox did not start")
    return manager


# One command through the page's bridge: {"ok": reply} or {"err": text}.
INVOKE = """
    const done = arguments[arguments.length - 1];
    window.__VANTREL__.core.invoke(arguments[0], arguments[1])
      .then((value) => done(JSON.stringify({ ok: value })), (error) => done(JSON.stringify({ err: error })));
"""

# Listens to the named events; what arrives is kept in order as [name, payload].
LISTEN = """
    const done = arguments[arguments.length - 1];
    window.seenEvents = [];
    Promise.all(arguments[0].map((name) => window.__VANTREL__.event.listen(name,
        (e) => window.seenEvents.push([e.event, e.payload])))).then(() => done(true), (e) => done(String(e)));
"""


def invoke(driver, command, args=None):
    return json.loads(driver.execute_async_script(INVOKE, command, args or {}))


def invoke_across_loads(driver, command, args=None):
    """invoke for a wait that may span a page load: a call the load cut
    short answers None, and the wait asks again."""
    try:
        return invoke(driver, command, args)
    except NoSuchFrameException:
        return None


def listen(driver, names):
    return driver.execute_async_script(LISTEN, list(names))


def seen_events(driver):
    # As JSON text: WebDriver's own transport of an object loses the order of its members.
    text = driver.execute_script("return window.seenEvents && JSON.stringify(window.seenEvents)")
    return json.loads(text) if text else None


def wait_for_page(driver, seconds=60, ready="!!window.__VANTREL__"):
    """Waits for the page the program loaded itself, bridge in place.

    The checks do not navigate to it again: a navigation sent while the
    program's own load of the same page is under way now and then never
    completes for the WebDriver session."""
    WebDriverWait(driver, seconds).until(
        lambda d: d.execute_script(f"return document.readyState === 'complete' && ({ready})"))


def private_folders(prefix):
    """A scratch folder for one check, with the program's four XDG folders
    pointed into it (the program never sees the real home)."""
    folder = Path(tempfile.mkdtemp(prefix=prefix))
    for name in ("XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        os.environ[name] = str(folder / name.lower())
    return folder


def use_backend(port):
    """The program's backend and connection probe: a stand-in on 127.0.0.1."""
    os.environ["VANTREL_API_BASE_URL"] = f"http://127.0.0.1:{port}"
    os.environ["VANTREL_PROBE_URL"] = f"http://127.0.0.1:{port}/generate_204"


def tidy_folder(folder):
    """Removes the check's folder, unless a check failed: then it is kept for a look."""
    if not failures:
        shutil.rmtree(folder, ignore_errors=True)
    else:
        print(f"kept for a look: {folder}")


def stop_helpers(helpers):
    """Ends the check's helper processes, the last started first."""
    for helper in reversed(helpers):
        helper.terminate()
        try:
            helper.wait(timeout=10)
        except subprocess.TimeoutExpired:
            helper.kill()
