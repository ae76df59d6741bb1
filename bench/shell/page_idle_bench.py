#!/usr/bin/python3
"""The page's cost at rest in the real program: the processor time of the
main window's web process (WebKitWebProcess, a child of the program) over
VANTREL_BENCH_IDLE_SECONDS (60 by default), signed in to the page's
stand-in backend, on "/" (the recording page, nothing recording) and on
"/meetings" (100 meetings), each once as opened and once after a click on
a sidebar entry (which plays the interface's short sound). Each case is a
fresh program; the count starts VANTREL_BENCH_IDLE_SETTLE_SECONDS (15 by
default) after the page is drawn or clicked.

Beside them, the same built page signed out (the sign-in form on "/") in
the program and in minimal_page_program (a window, a view, no bridge; the
page served with the program's own answers by program_asset_http_server
on 127.0.0.1), both under WebKitWebDriver: the one comparison a minimal
WebKitGTK program allows, since it cannot be signed in (the page reads its
session and reaches the backend through the program's bridge).

Prints, a case a line, the share of one core the web process took
(utime + stime of /proc/PID/stat over the wall time), the program's own
process beside it, the share of each 10 s of the count (a cost that fades
is the start's, not the rest's) and the busiest threads of each process.

Usage (inside tests/support/with-desktop-session, VANTREL_TEST_SCREEN=1600x1000x24):
    page_idle_bench.py PROGRAM [MINIMAL_PROGRAM ASSET_SERVER]
PROGRAM is build/default/tests/vantrel-web-test; MINIMAL_PROGRAM and
ASSET_SERVER are by default build/default/bench/minimal_page_program and
build/default/tests/program_asset_http_server.
VANTREL_BENCH_IDLE_PAGES (e.g. "/meetings", or "sign-in" for the signed-out
pair) keeps the cases of those pages alone (separated by commas).
VANTREL_BENCH_IDLE_SETTLE_SECONDS is the wait before the count: in the
first seconds after a page is drawn the web process still clears up after
its start (garbage collections, compilations, memory given back), and
about 5 s after the page's start its first update check may draw the
update banner, whose first drawing compiles the renderer's shaders (under
Xvfb, Mesa's llvmpipe compiles them with LLVM: several seconds of a core's
tenth or more, once).
Pin it with taskset to the cores it may use.
"""
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "shell"))

from page_checks import check, failures, tidy_folder, wait_until  # noqa: E402
from signed_in_window import SignedInWindow  # noqa: E402

from page_sides import signed_out, wait_for_sign_in  # noqa: E402

SECONDS = float(os.environ.get("VANTREL_BENCH_IDLE_SECONDS", "60"))
SETTLE_SECONDS = float(os.environ.get("VANTREL_BENCH_IDLE_SETTLE_SECONDS", "15"))
SLICE_SECONDS = 10
TICKS = os.sysconf("SC_CLK_TCK")
DAY_MS = 86_400_000

SIGNED_IN_CASES = [
    ("/", None),
    ("/", "Enregistrer"),
    ("/meetings", None),
    ("/meetings", "Mes échanges"),
]


def read(path):
    try:
        return Path(path).read_bytes()
    except OSError:
        return b""


def cpu_ticks(pid):
    """utime + stime of a process, in clock ticks, or None once it is gone."""
    stat = read(f"/proc/{pid}/stat").decode(errors="replace")
    if ")" not in stat:
        return None
    fields = stat.rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def thread_ticks(pid):
    """{(thread id, name): utime + stime} of a process's threads."""
    ticks = {}
    for task in Path(f"/proc/{pid}/task").glob("*"):
        stat = read(task / "stat").decode(errors="replace")
        if ")" in stat:
            fields = stat.rsplit(")", 1)[1].split()
            ticks[(task.name, stat.split("(", 1)[1].rsplit(")", 1)[0])] = int(fields[11]) + int(fields[12])
    return ticks


def busiest_threads(before, after, wall, most=4):
    """The threads that took the most over the count, as "name 1.2 %"."""
    shares = sorted(((after[key] - before.get(key, 0)) / TICKS / wall * 100, key[1]) for key in after)
    return ", ".join(f"{name} {share:.1f} %" for share, name in reversed(shares[-most:]) if share > 0) or "none"


def parent_of(pid):
    stat = read(f"/proc/{pid}/stat").decode(errors="replace")
    return int(stat.rsplit(")", 1)[1].split()[1]) if ")" in stat else None


def program_pid(program, folder):
    """The program started for this case: its binary, with the case's
    folder in its environment."""
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            exe = os.readlink(entry / "exe")
        except OSError:
            continue
        if exe == str(Path(program).resolve()) and str(folder).encode() in read(entry / "environ"):
            return int(entry.name)
    return None


def web_processes(parent):
    return [int(entry.name) for entry in Path("/proc").iterdir()
            if entry.name.isdigit() and read(entry / "comm").startswith(b"WebKitWebProces") and parent_of(entry.name) == parent]


def meetings(count):
    now = time.time() * 1000
    return [{"id": f"m{index}", "title": f"Réunion {index}", "user_id": "21",
             "created_at": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime((now - index * DAY_MS / 7) / 1000)),
             "transcript_status": "completed", "summary_status": "completed" if index % 3 == 0 else "pending",
             "audio_duration": 600} for index in range(count)]


def measure(program, folder, what):
    """Counts the processor time of the program started in folder and of
    its web processes once the page has settled; prints the case's lines
    and returns the web process's share of a core."""
    pid = program_pid(program, folder)
    check(pid is not None, f"{what}: the program's process is found")
    time.sleep(SETTLE_SECONDS)
    processes = web_processes(pid) if pid else []
    check(len(processes) >= 1, f"{what}: the program's web processes are found: {processes}")
    if not processes:
        return float("nan")
    watched = [pid, *processes]
    before = {p: cpu_ticks(p) for p in watched}
    threads_before = {p: thread_ticks(p) for p in watched}
    started = time.monotonic()
    slices = []
    while time.monotonic() - started < SECONDS - 0.5:
        slice_before, slice_started = cpu_ticks(processes[0]), time.monotonic()
        time.sleep(min(SLICE_SECONDS, SECONDS - (slice_started - started)))
        slice_after = cpu_ticks(processes[0])
        if slice_before is not None and slice_after is not None:
            slices.append((slice_after - slice_before) / TICKS / (time.monotonic() - slice_started) * 100)
    after = {p: cpu_ticks(p) for p in watched}
    threads_after = {p: thread_ticks(p) for p in watched}
    wall = time.monotonic() - started
    share = {p: (after[p] - before[p]) / TICKS / wall * 100 if after[p] is not None and before[p] is not None else float("nan")
             for p in watched}
    web = max(share[p] for p in processes)
    others = ", ".join(f"{share[p]:.1f} %" for p in processes)
    print(f"bench: idle {what}: web process {web:.1f} % of a core over {wall:.0f} s "
          f"(every web process: {others}; the program {share[pid]:.1f} %)", flush=True)
    print(f"bench:   the first web process, each {SLICE_SECONDS} s: " + ", ".join(f"{s:.1f} %" for s in slices), flush=True)
    for p in watched:
        print(f"bench:   threads of {'the program' if p == pid else f'web process {p}'}: "
              f"{busiest_threads(threads_before[p], threads_after[p], wall)}", flush=True)
    return web


def signed_in_case(program, address, entry):
    window = SignedInWindow(program, "vantrel-idle-bench-")
    try:
        window.post("/__page/meetings", {"meetings": meetings(100)})
        driver = window.open(address)
        if address == "/meetings":
            check(bool(window.element("//article[contains(@class,'meeting-card')]", 40)), "the meetings are drawn")
        if entry is not None:
            link = window.element(f"//nav//a[normalize-space(.)='{entry}']")
            check(link is not None, f"the sidebar entry {entry} is there")
            if link is not None:
                link.click()
            wait_until(lambda: driver.execute_script("return location.pathname") == address, 20)
        what = f'program, "{address}"' + (f' after a click on "{entry}"' if entry else " as opened")
        return measure(program, window.folder, what)
    finally:
        window.close()
        tidy_folder(window.folder)


def signed_out_case(side, program, asset_server, what):
    """The sign-in form, on one side (page_sides.signed_out)."""
    with signed_out(side, program, "vantrel-idle-bench-", asset_server) as (driver, folder, _):
        wait_for_sign_in(driver)
        return measure(program, folder, what)


def main(program, minimal, asset_server):
    pages = [page for page in os.environ.get("VANTREL_BENCH_IDLE_PAGES", "").split(",") if page]
    cases = [(f"{address} {'click ' + entry if entry else 'no click'}",
              lambda address=address, entry=entry: signed_in_case(program, address, entry))
             for address, entry in SIGNED_IN_CASES if not pages or address in pages]
    if not pages or "sign-in" in pages:
        cases += [
            ("sign-in form, program", lambda: signed_out_case("program", program, None, "program, the sign-in form")),
            ("sign-in form, minimal", lambda: signed_out_case("minimal", minimal, asset_server,
                                                              "minimal_page_program, the sign-in form")),
        ]
    results = [(name, run()) for name, run in cases]
    for name, web in results:
        print(f"  {name:<32} {web:5.1f} % of a core")
    if not pages or "/" in pages:
        print("  (no signed-in figure for the minimal program: it cannot be signed in, the page reading its "
              "session and reaching the backend through the program's bridge)")
    return 1 if failures else 0


if __name__ == "__main__":
    build = Path(sys.argv[1]).resolve().parents[1]
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else build / "bench" / "minimal_page_program",
                  sys.argv[3] if len(sys.argv) > 3 else build / "tests" / "program_asset_http_server"))
