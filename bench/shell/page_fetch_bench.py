#!/usr/bin/python3
"""Where the time of a long reply through the HTTP plug-in goes, in the real
program with the real page: the meetings list of 10,000 meetings (about
2.3 MB of JSON) read from the page's stand-in backend by the page's own
fetch (the plug-in: the program fetches, each body chunk crosses to the
page as Base64 text and is decoded there). VANTREL_BENCH_FETCHES reads
(5 by default); for each, in the page's clock: the head, the body (with
its chunks' count), JSON.parse of the text; then, in the same page, the
decoding of the same bytes as Base64 chunks of the size seen (the bridge's
decoding, the byte loop and Uint8Array.fromBase64), and the same body read
by Python's urllib straight from the stand-in (no plug-in, no page).
Prints the medians. First of all, the time from a click on "Mes échanges"
(the page's first read of the list) to the first card drawn.

Usage (inside tests/support/with-desktop-session, VANTREL_TEST_SCREEN=1600x1000x24):
    page_fetch_bench.py PROGRAM
Pin it with taskset to the cores it may use.
"""
import json
import os
import ssl
import statistics
import sys
import time
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "shell"))

from page_checks import check, failures, tidy_folder  # noqa: E402
from signed_in_window import TOKEN, SignedInWindow  # noqa: E402

FETCHES = int(os.environ.get("VANTREL_BENCH_FETCHES", "5"))
MEETINGS = 10_000
DAY_MS = 86_400_000

READ = """
const done = arguments[arguments.length - 1];
(async () => {
  const started = performance.now();
  const reply = await fetch('https://api.vantrel.app/simple/meetings/', { headers: { Authorization: 'Bearer ' + arguments[0] } });
  const head = performance.now();
  const reader = reply.body.getReader();
  const parts = [];
  let size = 0;
  for (;;) {
    const { done: ended, value } = await reader.read();
    if (ended) break;
    parts.push(value.length);
    size += value.length;
  }
  const body = performance.now();
  return { head: head - started, body: body - head, chunks: parts.length, size, largest: Math.max(...parts) };
})().then(done, (error) => done({ error: String(error) }));
"""

# The bridge's decoding of `count` Base64 chunks of `chunk` bytes (random
# bytes), with the byte loop and with Uint8Array.fromBase64, and JSON.parse
# of a text of `size` characters.
DECODE = """
const [count, chunk, size] = arguments;
const texts = [];
for (let i = 0; i < count; i++) {
  const bytes = crypto.getRandomValues(new Uint8Array(Math.min(chunk, 65536)));
  let text = '';
  for (let j = 0; j < chunk; j++) text += String.fromCharCode(bytes[j % bytes.length]);
  texts.push(btoa(text));
}
let at = performance.now();
for (const data of texts) {
  const text = atob(data);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
}
const loop = performance.now() - at;
let native = null;
if (typeof Uint8Array.fromBase64 === 'function') {
  at = performance.now();
  for (const data of texts) Uint8Array.fromBase64(data);
  native = performance.now() - at;
}
const list = JSON.stringify(Array.from({ length: 10000 }, (_, i) => ({ id: 'm' + i, title: 'Réunion ' + i, pad: 'x'.repeat(Math.max(0, Math.floor(size / 10000) - 40)) })));
at = performance.now();
JSON.parse(list);
const parse = performance.now() - at;
return { loop, native, parse };
"""


# From a click on the sidebar's "Mes échanges" to the first card's frame.
CLICK_TO_CARDS = """
const done = arguments[arguments.length - 1];
const link = [...document.querySelectorAll('nav a')].find((a) => a.textContent.trim() === 'Mes échanges');
const marks = {};
const plain = window.fetch;
window.fetch = async (input, init) => {
  const address = String(input instanceof Request ? input.url : input);
  const list = address.includes('/simple/meetings/');
  if (list) marks.asked ??= performance.now() - started;
  const reply = await plain(input, init);
  if (list) {
    marks.head ??= performance.now() - started;
    for (const name of ['json', 'text', 'arrayBuffer']) {
      const read = reply[name].bind(reply);
      reply[name] = async () => { const value = await read(); marks.body ??= performance.now() - started; return value; };
    }
  }
  return reply;
};
const started = performance.now();
link.click();
const seen = () => {
  if (document.querySelector('article.meeting-card')) done({ drawn: performance.now() - started, ...marks });
  else if (performance.now() - started > 60000) done(null);
  else requestAnimationFrame(seen);
};
requestAnimationFrame(seen);
"""


def meetings(count):
    now = time.time() * 1000
    return [{"id": f"m-{index}", "title": f"Réunion {index} {['budget', 'équipe', 'client', 'projet'][index % 4]}", "user_id": "21",
             "created_at": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime((now - index * DAY_MS / 7) / 1000)),
             "duration_seconds": 600 + (index % 50) * 60, "transcript_status": "completed",
             "summary_status": "completed" if index % 3 == 0 else "pending",
             "summary_text": f"Décisions de la réunion {index}." if index % 3 == 0 else ""} for index in range(count)]


def direct_read(window):
    context = ssl.create_default_context(cafile=str(window.folder / "ca.pem"))
    context.check_hostname = False
    request = urllib.request.Request(f"https://127.0.0.1:{window.port}/simple/meetings/",
                                     headers={"Authorization": f"Bearer {TOKEN}", "Host": "api.vantrel.app"})
    started = time.monotonic()
    with urllib.request.urlopen(request, context=context, timeout=60) as reply:
        size = len(reply.read())
    return (time.monotonic() - started) * 1000, size


def main(program):
    window = SignedInWindow(program, "vantrel-fetch-bench-")
    try:
        listed = meetings(MEETINGS)
        window.post("/__page/meetings", {"meetings": listed[:1000]})
        for at in range(1000, MEETINGS, 1000):
            window.post("/__page/meetings/more", {"meetings": listed[at:at + 1000]})
        driver = window.open("/")
        driver.set_script_timeout(120)
        drawn = driver.execute_async_script(CLICK_TO_CARDS)
        check(drawn is not None, "the list is drawn after the click")
        if drawn is not None:
            at = lambda name: f"{drawn[name]:.0f} ms" if name in drawn else "unseen"  # noqa: E731
            print(f"bench: {MEETINGS} meetings: the first cards drawn {drawn['drawn']:.0f} ms after the click on \"Mes échanges\" "
                  f"(the list asked at {at('asked')}, its head at {at('head')}, its body read at {at('body')})", flush=True)
        reads = []
        for _ in range(FETCHES):
            read = driver.execute_async_script(READ, TOKEN)
            check("error" not in read, f"the list is read through the plug-in: {read.get('error', 'ok')}")
            reads.append(read)
        ok = [r for r in reads if "error" not in r]
        if not ok:
            return 1
        size, chunks = ok[0]["size"], round(statistics.median(r["chunks"] for r in ok))
        chunk = max(1, size // max(1, chunks))
        decodes = [driver.execute_script(DECODE, chunks, chunk, size) for _ in range(3)]
        directs = [direct_read(window) for _ in range(3)]
        median = lambda values: statistics.median(values)  # noqa: E731
        print(f"bench: {MEETINGS} meetings, {size / 1e6:.2f} MB through the plug-in: head {median(r['head'] for r in ok):.0f} ms, "
              f"body {median(r['body'] for r in ok):.0f} ms in {chunks} chunks (largest {max(r['largest'] for r in ok)} B), "
              f"median of {len(ok)} reads", flush=True)
        native = [d["native"] for d in decodes if d["native"] is not None]
        print(f"bench: the same bytes as {chunks} Base64 chunks, decoded in the page: byte loop {median(d['loop'] for d in decodes):.0f} ms, "
              f"Uint8Array.fromBase64 {median(native):.0f} ms" if native else "Uint8Array.fromBase64 missing", flush=True)
        print(f"bench: JSON.parse of a {size / 1e6:.2f} MB list in the page: {median(d['parse'] for d in decodes):.0f} ms", flush=True)
        print(f"bench: the same reply read straight from the stand-in (Python, no plug-in): {median(d[0] for d in directs):.0f} ms "
              f"({directs[0][1]} B)", flush=True)
        return 1 if failures else 0
    finally:
        window.close()
        tidy_folder(window.folder)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
