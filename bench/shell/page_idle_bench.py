#!/usr/bin/python3
"""The page's cost at rest in the real program: the processor time of the
main window's web process (WebKitWebProcess, a child of the program) over
VANTREL_BENCH_IDLE_SECONDS (60 by default), signed in to the page's
stand-in backend, on "/" (the recording page, nothing recording) and on
"/meetings" (100 meetings), each once as opened and once after a click on
a sidebar entry (which plays the interface's short sound). Each case is a
fresh program; the count starts 5 s after the page is drawn or clicked
(VANTREL_BENCH_IDLE_SETTLE_SECONDS).

Prints, a case a line, the share of one core the web process took
(utime + stime of /proc/PID/stat over the wall time), and the program's
own process beside it. There is no minimal WebKitGTK program showing the
page signed in to compare with: the figures stand alone. The program runs
under WebKitWebDriver, as the real-window checks do.

Usage (inside tests/support/with-desktop-session, VANTREL_TEST_SCREEN=1600x1000x24):
    page_idle_bench.py PROGRAM
VANTREL_BENCH_IDLE_PAGES (e.g. "/meetings") keeps the cases of those pages
alone (separated by commas). VANTREL_BENCH_IDLE_SETTLE_SECONDS (5 by
default) is the wait before the count: within the first minute after a
page is drawn the web process still clears up after its start (garbage
collections, compilations, memory given back).
Pin it with taskset to the cores it may use.
"""
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "shell"))

from page_checks import check, failures, tidy_folder, wait_until  # noqa: E402
from signed_in_window import SignedInWindow  # noqa: E402

SECONDS = float(os.environ.get("VANTREL_BENCH_IDLE_SECONDS", "60"))
SETTLE_SECONDS = float(os.environ.get("VANTREL_BENCH_IDLE_SETTLE_SECONDS", "5"))
TICKS = os.sysconf("SC_CLK_TCK")
DAY_MS = 86_400_000

CASES = [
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


def run_case(program, address, entry):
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
        pid = program_pid(program, window.folder)
        check(pid is not None, "the program's process is found")
        time.sleep(SETTLE_SECONDS)
        processes = web_processes(pid) if pid else []
        check(len(processes) >= 1, f"the program's web processes are found: {processes}")
        watched = [pid, *processes]
        before = {p: cpu_ticks(p) for p in watched}
        started = time.monotonic()
        time.sleep(SECONDS)
        after = {p: cpu_ticks(p) for p in watched}
        wall = time.monotonic() - started
        share = {p: (after[p] - before[p]) / TICKS / wall * 100 if after[p] is not None and before[p] is not None else float("nan")
                 for p in watched}
        web = max((share[p] for p in processes), default=float("nan"))
        others = ", ".join(f"{share[p]:.1f} %" for p in processes)
        what = f'"{address}"' + (f' after a click on "{entry}"' if entry else " as opened")
        print(f"bench: idle {what}: web process {web:.1f} % of a core over {wall:.0f} s "
              f"(every web process: {others}; the program {share[pid]:.1f} %)", flush=True)
        return web
    finally:
        window.close()
        tidy_folder(window.folder)


def main(program):
    pages = [page for page in os.environ.get("VANTREL_BENCH_IDLE_PAGES", "").split(",") if page]
    cases = [case for case in CASES if not pages or case[0] in pages]
    results = [(address, entry, run_case(program, address, entry)) for address, entry in cases]
    for address, entry, web in results:
        print(f"  {address:<10} {'click ' + entry if entry else 'no click':<22} {web:5.1f} % of a core")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
