#!/usr/bin/python3
"""The page's HTTP command in the real program, driven by WebDriver: the test
build's stand-in host (stand-in.vantrel.test, connected to a stand-in HTTPS
server on 127.0.0.1 whose CA is made here with openssl) answers a JSON GET, a
POST with a body and an event stream whose chunks reach the page one by one
while it is still open; a cancel mid-stream closes the connection (the
stand-in logs it), and so does a reload of the page mid-stream; redirects to a host off the allow list or to 127.0.0.1,
and plain http of the allowed host, are refused with the scope's text.

Usage (inside tests/support/with-desktop-session):
    http_webdriver_check.py PROGRAM
"""
import json
import shutil
import subprocess
import sys
import urllib.request
from pathlib import Path

from selenium.webdriver.support.ui import WebDriverWait

HOST = "stand-in.vantrel.test"
ORIGIN = "https://" + HOST
REFUSED = "url not allowed on the configured scope: "
from page_checks import (check, failures, make_certificates, private_folders, start_program_driver, wait_for_page,
                         wait_until)


class StandIn:
    def __init__(self, folder):
        make_certificates(folder, [HOST])
        ports = folder / "ports"
        self.process = subprocess.Popen(
            ["/usr/bin/python3", str(Path(__file__).resolve().parent.parent / "support" / "fetch_stand_in.py"),
             "--cert", str(folder / "cert.pem"), "--key", str(folder / "key.pem"), "--port-file", str(ports),
             "--log", str(folder / "stand-in.jsonl")])
        text = wait_until(lambda: ports.exists() and ports.read_text().split(), 20)
        self.tls_port, self.control_port = (int(v) for v in text)

    def control(self, method, path):
        request = urllib.request.Request(f"http://127.0.0.1:{self.control_port}{path}", method=method,
                                         data=b"" if method == "POST" else None)
        with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(request, timeout=5) as reply:
            return reply.read().decode()

    def release(self):
        self.control("POST", "/release")

    def log(self):
        return [json.loads(line) for line in self.control("GET", "/log").splitlines() if line]

    def stop(self):
        self.process.terminate()
        self.process.wait()


RUN = """
    const done = arguments[arguments.length - 1];
    const fetch = window.__VANTREL__.http.fetch;
    (async () => { %s })().then((v) => done(JSON.stringify({ ok: v === undefined ? null : v })),
                                 (e) => done(JSON.stringify({ err: String(e && e.message || e) })));
"""


def run(driver, body, *args):
    return json.loads(driver.execute_async_script(RUN % body, *args))


def check_requests(driver):
    got = run(driver, """
        const r = await fetch(arguments[0] + '/json');
        return { status: r.status, statusText: r.statusText, url: r.url, type: r.headers.get('content-type'),
                 json: await r.json() };""", ORIGIN)
    check(got == {"ok": {"status": 200, "statusText": "OK", "url": ORIGIN + "/json", "type": "application/json",
                         "json": {"hello": "monde", "n": 1}}}, f"a JSON GET: {got}")

    got = run(driver, """
        const r = await fetch(arguments[0] + '/echo', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                                       body: JSON.stringify({ titre: 'Réunion' }) });
        return await r.json();""", ORIGIN)
    check(got == {"ok": {"method": "POST", "body": '{"titre":"Réunion"}', "content_type": "application/json"}},
          f"a POST with a body: {got}")

    loopback = "https://127.0.0.1:%d/json" % stand_in.tls_port
    for url, refused in ((ORIGIN + "/redirect?to=https://elsewhere.invalid/x", "https://elsewhere.invalid/x"),
                         (ORIGIN + "/redirect?to=" + loopback, loopback),
                         (ORIGIN + "/redirect?to=http://" + HOST + "/json", "http://" + HOST + "/json"),
                         ("http://" + HOST + "/json", "http://" + HOST + "/json")):
        got = run(driver, "await fetch(arguments[0]); return 'answered';", url)
        check(got == {"err": REFUSED + refused}, f"{url} is refused with the scope's text: {got}")


def check_commands(driver):
    # The commands as the page's bridge sends them: a body read once the
    # whole of it is held, a request cancelled before it was sent.
    got = run(driver, """
        const invoke = window.__VANTREL__.core.invoke;
        const rid = await invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: arguments[0] + '/json',
                                                                         headers: [], data: null } });
        const head = await invoke('plugin:http|fetch_send', { rid });
        await new Promise((resolve) => setTimeout(resolve, 300));
        const channel = new window.__VANTREL__.core.Channel();
        const messages = [];
        channel.onmessage = (buffer) => messages.push(Array.from(new Uint8Array(buffer)));
        const read = await invoke('plugin:http|fetch_read_body', { rid: head.rid, streamChannel: channel });
        const bytes = messages.slice(0, -1).flatMap((m) => m.slice(0, -1));
        const cancelled = await invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: arguments[0] + '/json' } });
        await invoke('plugin:http|fetch_cancel', { rid: cancelled });
        let afterCancel;
        try { await invoke('plugin:http|fetch_send', { rid: cancelled }); } catch (e) { afterCancel = e; }
        return { status: head.status, read, last: messages[messages.length - 1],
                 body: JSON.parse(new TextDecoder().decode(new Uint8Array(bytes))), afterCancel,
                 cancelledId: cancelled };""", ORIGIN)
    ok = got.get("ok", {})
    check(ok.get("status") == 200 and ok.get("read") is None and ok.get("last") == [1] and
          ok.get("body") == {"hello": "monde", "n": 1}, f"a body held until the page reads it arrives whole: {got}")
    check(ok.get("afterCancel") == f"invalid request id: {ok.get('cancelledId')}",
          f"a request cancelled before it was sent is gone: {got}")

    # A body larger than what is held for a page that has not asked yet:
    # the transfer waits, then goes on once the page reads.
    size = 10 * 1024 * 1024
    got = run(driver, """
        const invoke = window.__VANTREL__.core.invoke;
        const rid = await invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: arguments[0] } });
        const head = await invoke('plugin:http|fetch_send', { rid });
        await new Promise((resolve) => setTimeout(resolve, 500));
        const response = await window.__VANTREL__.http.fetch(arguments[0]);
        const channel = new window.__VANTREL__.core.Channel();
        let length = 0, wrong = 0;
        channel.onmessage = (buffer) => {
          const bytes = new Uint8Array(buffer);
          for (let i = 0; i + 1 < bytes.length; i++) if (bytes[i] !== (length + i) % 251) wrong++;
          if (bytes.length > 1 || bytes[0] !== 1) length += bytes.length - 1;
        };
        await invoke('plugin:http|fetch_read_body', { rid: head.rid, streamChannel: channel });
        const whole = new Uint8Array(await response.arrayBuffer());
        return { length, wrong, fetched: whole.length };""", f"{ORIGIN}/big?bytes={size}")
    check(got == {"ok": {"length": size, "wrong": 0, "fetched": size}},
          f"a 10 MiB body waits for its reader, then arrives whole: {got}")


def check_event_stream(driver):
    started = run(driver, """
        window.stream = { chunks: [], done: false, error: null };
        window.streamAbort = new AbortController();
        const r = await fetch(arguments[0] + '/events', { headers: { Accept: 'text/event-stream' },
                                                         signal: window.streamAbort.signal });
        const reader = r.body.getReader();
        const decoder = new TextDecoder();
        (async () => {
          try {
            for (;;) {
              const { value, done } = await reader.read();
              if (done) { window.stream.done = true; return; }
              window.stream.chunks.push(decoder.decode(value));
            }
          } catch (e) { window.stream.error = e.name; }
        })();
        return r.headers.get('content-type');""", ORIGIN)
    check(started == {"ok": "text/event-stream"}, f"the event stream's head reached the page: {started}")
    for i in (1, 2):
        stand_in.release()
        chunks = wait_until(lambda: len(driver.execute_script("return window.stream.chunks")) >= i and
                            driver.execute_script("return window.stream.chunks"))
        check(chunks == [f"data: {n}\n\n" for n in range(1, i + 1)], f"chunk {i} reached the page on its own: {chunks}")
        check(driver.execute_script("return window.stream.done") is False, "the stream is still open")
    closed_before = [e for e in stand_in.log() if e["event"] == "closed"]
    check(closed_before == [], "the stand-in still serves the stream")
    driver.execute_script("window.streamAbort.abort()")
    closed = wait_until(lambda: [e for e in stand_in.log() if e["event"] == "closed"], 5)
    check(len(closed) == 1 and closed[0]["path"] == "/events" and closed[0]["sent"] == 2,
          f"the cancel closed the connection mid-stream: {closed}")
    error = wait_until(lambda: driver.execute_script("return window.stream.error"), 5)
    check(error == "AbortError", f"the page's reader ends with an AbortError: {error}")

    # A page reloaded mid-stream no longer reads it: its next chunk ends it.
    run(driver, """
        const r = await fetch(arguments[0] + '/events?reload', { headers: { Accept: 'text/event-stream' } });
        r.body.getReader().read();""", ORIGIN)
    driver.refresh()
    WebDriverWait(driver, 20).until(lambda d: d.execute_script("return !!window.__VANTREL__?.http"))
    stand_in.release()
    closed = wait_until(lambda: [e for e in stand_in.log() if e["event"] == "closed" and e["path"] == "/events?reload"], 5)
    check(len(closed) == 1, f"the stream of a reloaded page is closed: {closed}")


def main(program):
    global stand_in
    folder = private_folders("vantrel-http-webdriver-")
    stand_in = StandIn(folder)
    driver = start_program_driver(program, folder, stand_in.tls_port, [HOST])
    try:
        wait_for_page(driver, ready="!!window.__VANTREL__?.http")
        check_requests(driver)
        check_commands(driver)
        check_event_stream(driver)
    finally:
        driver.quit()
        stand_in.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"http webdriver check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
