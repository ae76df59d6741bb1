#!/usr/bin/python3
"""The real program from its start to its end (inside with-desktop-session
and with-audio). One case per run, so that the cases run side by side:

  start      a start prints its lines in order, banner to the last step;
             SIGTERM ends it with 0 and no "vantrel.pid"; an unreadable
             queue fails the start-up with 1
  handover   under WebDriver: a second launch ends with 0 within 5 s and
             the page gets "second-instance-launched" with its arguments;
             xdg-open vantrel://meetings/42 gives one "deep-link"; an https
             argument or a 3,000-byte link gives none; open_path_in_finder
             asks the file manager once (dbus-monitor), refuses a missing
             path; then SIGTERM while recording: valid WAV files, no job,
             no "vantrel.pid", exit code 0
  quit       under WebDriver: the meeting detection offers a meeting in a
             call; quit_application while recording: gone with 0, nothing
             merged, the WAV files valid and holding what the sound server
             handed over to within half a second
  exit       under WebDriver: the page's "plugin:process|exit" while
             recording: the recording stopped and merged, not queued, exit 0
  restart    under WebDriver: restart_app gives a new process with the same
             arguments, the old one gone
  restart_into_update
             under WebDriver, the program run from an installed version
             whose "current" link an update has moved: restart_app starts
             the version the link names, with the same arguments
  held_keys  under WebDriver, another client holding ctrl+shift+g before
             the start: the record shortcut's failure is reported on the
             standard error after the force-quit line, then the conflict
             line names "Ctrl+Shift+G (record)" alone; T and H are taken all
             the same (ctrl+shift+t pauses, ctrl+shift+h hides and shows the
             main window), ctrl+shift+g gives no event, Q still quits.
             ("global-shortcuts-conflict" goes out during the start, before
             the pages listen: the conflict line is what shows it.)
  force_quit under WebDriver: ctrl+shift+q while recording: gone with
             0, the WAV files valid and holding what the sound server handed
             over to within half a second

Usage: entry_check.py PROGRAM CASE FAKE_MEETING_APP GRAB_KEY
       entry_check.py --relay FOLDER PROGRAM [ARGUMENT...]
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.remote.remote_connection import RemoteConnection

import event_table
from page_checks import check, failures, invoke, start_program_driver, wait_for_page, wait_until

# A command the session never answers fails after this long, not the test's whole time.
RemoteConnection.set_timeout(30)


def private_environment(folder):
    for name in ("XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
        path = folder / name.lower()
        path.mkdir(mode=0o700)
        os.environ[name] = str(path)
    return folder / "xdg_data_home" / "vantrel-desktop"


def pid_in(data_dir):
    try:
        return int((data_dir / "vantrel.pid").read_text())
    except (OSError, ValueError):
        return None


def is_alive(pid):
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
        return state not in ("Z", "X")
    except OSError:
        return False


def cmdline(pid):
    return Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[:-1]


def wav_seconds(path):
    out = subprocess.run(["soxi", "-D", str(path)], capture_output=True, text=True)
    return float(out.stdout) if out.returncode == 0 else None


RECEIVED_TAGS = {"mic": "[RECORDER-MIC] ", "system": "[LOOPBACK] "}


def received_seconds(folder, track):
    """What the sound server handed the track's capture, as the program logs
    it when the capture ends; None without that line."""
    tag = RECEIVED_TAGS[track]
    for line in reversed((folder / "out").read_text(errors="replace").splitlines()):
        if line.startswith(tag) and " s reçues du serveur de son" in line:
            return float(line[len(tag):].split(" ", 1)[0])
    return None


def check_tracks_hold_what_was_captured(folder, files, recorded_for, until):
    # A starved machine may deliver less than the wall clock: the loss is
    # measured against what the sound server handed over, to within half a
    # second. A capture that ended cleanly always logs that figure.
    for wav in files:
        length = wav_seconds(wav)
        received = received_seconds(folder, wav.name.split("-")[0])
        check(received is not None, f"the program logged what the sound server handed {wav.name}'s capture")
        if received is None:
            continue
        check(length is not None and received > 0.5 and length > received - 0.5,
              f"{wav.name} is a valid WAV holding {length} s of the {received:.2f} s the sound server "
              f"handed over {until} ({recorded_for:.2f} s of wall time)")


# ---------------------------------------------------------------------------

START_LINES = [
    "========================================\n       VANTREL DESKTOP STARTING\n========================================\n",
    "[INSTANCE-LOCK] ✅ Verrou acquis (PID ",
    "✅ Pilule flottante : ouverture différée\n",
    "\n[STARTUP] Checking permissions...\n",
    "[PERMISSIONS] Installing notification delegate (no prompt)...\n",
    "       PERMISSIONS SUMMARY\n",
    "  Microphone:       ✅ aucune autorisation à demander\n",
    "  Son du système:   ✅ aucune autorisation à demander (moniteur PulseAudio)\n",
    "🌐 [HTTP] Client HTTP configuré avec timeout 30min (gros uploads)\n",
    "✅ Détecteur d'apps de visio démarré (sans utiliser le micro)\n",
    "✅ Background sync démarré (auto-retry uploads toutes les 15s)\n",
    "✅ Heartbeat /api/recordings/heartbeat lancé (30s)\n",
    "✅ Bridge erreurs micro → Corix events configuré\n",
    "✅ Bridge son système watchdog → Corix events configuré\n",
    "✅ Bridge mic device hotplug → Corix events configuré\n",
    "✅ Bridge fin-de-réunion → Corix events configuré\n",
    "✅ Power monitor (sleep/wake) configuré\n",
    "✅ Wake watcher (single-instance) configuré\n",
    "✅ Deep link handler `vantrel://` enregistré\n",
    "✅ Scan de récupération audio planifié au démarrage\n",
]
MARKS = ["[STARTUP] T0 set (process start)\n", "[STARTUP] deep_link_prepared +", "[STARTUP] app_data_dir_ready +",
         "[STARTUP] logging_init +", "[STARTUP] backend_ready +"]


def in_order(text, lines):
    at = 0
    for line in lines:
        found = text.find(line, at)
        if found < 0:
            return line
        at = found + len(line)
    return None


def case_start(program, folder):
    data_dir = private_environment(folder)
    data_dir.mkdir(parents=True, mode=0o700)
    (data_dir / "vantrel.lock").write_text("left by an older version")
    out, err = open(folder / "out", "w+"), open(folder / "err", "w+")
    process = subprocess.Popen([program], stdout=out, stderr=err)
    try:
        started = wait_until(lambda: "Scan de récupération" in (folder / "out").read_text())
        check(started, "the program started")
        check(not (data_dir / "vantrel.lock").exists(), "a leftover vantrel.lock is removed")
        check(pid_in(data_dir) == process.pid, "vantrel.pid holds the program's identifier")
        process.send_signal(signal.SIGTERM)
        code = process.wait(timeout=20)
    finally:
        if process.poll() is None:
            process.kill()
    printed, marks = (folder / "out").read_text(), (folder / "err").read_text()
    check(in_order(printed, START_LINES) is None, f"the start lines come in order (missing: {in_order(printed, START_LINES)!r})")
    check(in_order(marks, MARKS) is None, f"the start-up marks come in order (missing: {in_order(marks, MARKS)!r})")
    check(code == 0, f"SIGTERM ends the program with 0: {code}")
    check(not (data_dir / "vantrel.pid").exists(), "no vantrel.pid is left")

    # A queue that cannot be read stops the start-up, after logging started.
    (data_dir / "queue.json").mkdir()
    failed = subprocess.run([program], capture_output=True, text=True, timeout=30)
    check(failed.returncode == 1 and "Failed to setup app: io error: " in failed.stderr,
          f"an unreadable queue fails the start-up: {failed.returncode} {failed.stderr[-200:]!r}")
    check("[LOGGING] init OK" in failed.stderr and "✅ Détecteur" not in failed.stdout,
          "it fails after logging started and before the tasks")


# ---------------------------------------------------------------------------

LISTEN = """
    const done = arguments[arguments.length - 1];
    window.seen = [];
    Promise.all(arguments[0].map((name) => window.__VANTREL__.event.listen(name,
        (event) => window.seen.push({ event: event.event, payload: event.payload }))))
      .then(() => done('listening'), (error) => done(String(error)));
"""
# Starts a call that never answers (the program ends or restarts first).
INVOKE_AND_LEAVE = """
    const [command, args] = [arguments[0], arguments[1] || {}];
    setTimeout(() => window.__VANTREL__.core.invoke(command, args), 50);
    return 'sent';
"""


def invoke_and_leave(driver, command, args=None):
    """Sends a command that ends the program. On a busy machine the program
    may be gone before the session answers the script: that is the command
    working, and the checks after it look at what it did."""
    try:
        driver.execute_script(INVOKE_AND_LEAVE, command, args)
    except WebDriverException as error:
        print(f"note  the session ended before it answered ({type(error).__name__})")


def seen(driver, name):
    return [entry["payload"] for entry in driver.execute_script("return window.seen") if entry["event"] == name]


def relay(folder, program, arguments):
    """Runs the program with its standard output and error on two datagram
    sockets that both send to one: each write arrives whole, in the order
    the program made it, with the stream it was made on. Keeps "out" and
    "err" as the plain wrapper does, "streams" (one JSON [stream, text] per
    write, in order), and the exit code in "rc"."""
    receiver = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    receiver.bind(str(folder / "relay.sock"))
    senders = {}
    for stream in ("out", "err"):
        sender = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        sender.bind(str(folder / f"{stream}.sock"))
        sender.connect(str(folder / "relay.sock"))
        senders[str(folder / f"{stream}.sock")] = (stream, sender)
    files = {stream: open(folder / stream, "ab") for stream, _ in senders.values()}
    ordered = open(folder / "streams", "a")
    ended = threading.Event()

    def receive():
        receiver.settimeout(0.2)
        while True:
            try:
                data, sender = receiver.recvfrom(1 << 16)
            except socket.timeout:
                if ended.is_set():
                    return  # the program and its web processes said all they had
                continue
            stream = senders[sender][0]
            files[stream].write(data)
            files[stream].flush()
            ordered.write(json.dumps([stream, data.decode(errors="replace")]) + "\n")
            ordered.flush()

    receiving = threading.Thread(target=receive)
    receiving.start()
    process = subprocess.Popen([program, *arguments], stdout=senders[str(folder / "out.sock")][1].fileno(),
                               stderr=senders[str(folder / "err.sock")][1].fileno())
    code = process.wait()
    (folder / "rc").write_text(f"{code}\n")
    ended.set()
    receiving.join()
    return code


def written(folder):
    """What the relay received, in order: [[stream, text], ...]."""
    try:
        return [json.loads(line) for line in (folder / "streams").read_text().splitlines()]
    except (OSError, ValueError):
        return []


def start_driver(program, folder, listen_to, ordered_streams=False):
    # The wrapper keeps the program's exit code where the test can read it;
    # with `ordered_streams`, also the order of the writes across both streams.
    wrapper = folder / "program.sh"
    if ordered_streams:
        wrapper.write_text(f'#!/bin/sh\nexec /usr/bin/python3 "{Path(__file__).resolve()}" --relay "{folder}" "{program}" "$@"\n')
    else:
        wrapper.write_text(f'#!/bin/sh\n"{program}" "$@" >>"{folder}/out" 2>>"{folder}/err"\necho $? >"{folder}/rc"\n')
    wrapper.chmod(0o755)
    driver = start_program_driver(wrapper, folder)
    wait_for_page(driver)
    check(driver.execute_async_script(LISTEN, listen_to) == "listening", f"the page listens to {listen_to}")
    return driver


def stop_leftover(data_dir):
    # A program the session's end did not end.
    pid = pid_in(data_dir)
    if pid and is_alive(pid):
        os.kill(pid, signal.SIGTERM)
        wait_until(lambda: not is_alive(pid), 20)


def end_session(driver, data_dir):
    """Ends the WebDriver session (the program may have ended it already),
    then a program the end did not end."""
    try:
        driver.quit()
    except Exception:
        pass
    stop_leftover(data_dir)


def exit_code(folder, seconds):
    text = wait_until(lambda: (folder / "rc").exists() and (folder / "rc").read_text().strip(), seconds)
    return int(text) if text else None


def record(driver, data_dir, seconds):
    started = invoke(driver, "start_record", {"mode": "both", "title": "entry"})
    check(started.get("ok", {}).get("is_recording") is True, f"a recording started: {str(started)[:120]}")
    time.sleep(seconds)
    return sorted((data_dir / "audio").glob("*.wav"))


def queue_jobs(data_dir):
    try:
        return json.loads((data_dir / "queue.json").read_text())["jobs"]
    except (OSError, ValueError, KeyError):
        return []


FILE_MANAGER = r"""
import sys
from gi.repository import Gio, GLib
XML = ("<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
       "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>")
def call(connection, sender, path, interface, method, parameters, invocation):
    print(parameters.unpack()[0][0], flush=True)
    invocation.return_value(None)
def bus_acquired(connection, name):
    connection.register_object("/org/freedesktop/FileManager1", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0],
                               call, None, None)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE,
                 bus_acquired, lambda *a: print("owned", flush=True), lambda *a: sys.exit(1))
GLib.MainLoop().run()
"""


def check_open_path(driver, folder):
    manager = subprocess.Popen(["/usr/bin/python3", "-c", FILE_MANAGER], stdout=subprocess.PIPE, text=True)
    monitor = subprocess.Popen(["dbus-monitor", "--session", "interface='org.freedesktop.FileManager1'"],
                               stdout=subprocess.PIPE, text=True)
    try:
        check(manager.stdout.readline().strip() == "owned", "the stand-in file manager owns its name")
        target = folder / "shown file.wav"
        target.write_bytes(b"")
        time.sleep(0.3)  # the monitor is listening
        check(invoke(driver, "open_path_in_finder", {"path": str(target)}) == {"ok": None}, "open_path_in_finder replies null")
        uri = manager.stdout.readline().strip()
        check(uri == target.as_uri(), f"the file manager is asked to show the file's URI: {uri}")
        missing = str(folder / "gone" / "x.wav")
        refused = invoke(driver, "open_path_in_finder", {"path": missing})
        check(refused == {"err": "Chemin introuvable : " + missing}, f"a missing path is refused: {refused}")
        time.sleep(0.3)
    finally:
        monitor.terminate()
        calls = monitor.communicate(timeout=10)[0].count("member=ShowItems")
        manager.terminate()
        manager.wait()
    check(calls == 1, f"one ShowItems call on the bus: {calls}")


def case_handover(program, folder):
    data_dir = private_environment(folder)
    driver = start_driver(program, folder, ["second-instance-launched", "deep-link"])
    try:
        # A second launch with a link, an https address and an overlong link.
        long_link = "vantrel://meetings/" + "4" * 3000
        started = time.monotonic()
        second = subprocess.run([program, "vantrel://Meetings/7", "https://vantrel.app/x", long_link],
                                capture_output=True, timeout=10)
        took = time.monotonic() - started
        # A launch that did not hand over would run on as a program of its own.
        check(second.returncode == 0 and took < 5, f"the second launch ends with 0 within 5 s: {second.returncode} {took:.2f}s")
        launched = wait_until(lambda: seen(driver, "second-instance-launched"), 5)
        check(launched and launched[0][1:] == ["vantrel://Meetings/7", "https://vantrel.app/x", long_link],
              f"the page got the second launch's arguments: {str(launched)[:160]}")
        links = wait_until(lambda: seen(driver, "deep-link"), 5)
        check(links == ["vantrel://Meetings/7"], f"only the short link of the scheme is forwarded: {str(links)[:160]}")

        opened = subprocess.run(["xdg-open", "vantrel://meetings/42"], capture_output=True, text=True, timeout=20)
        check(opened.returncode == 0, f"xdg-open hands the link to the program: {opened.returncode} {opened.stderr[-200:]}")
        links = wait_until(lambda: len(seen(driver, "deep-link")) > 1 and seen(driver, "deep-link"), 5)
        check(links == ["vantrel://Meetings/7", "vantrel://meetings/42"], f"xdg-open gives one deep-link: {links}")

        check_open_path(driver, folder)

        pid = pid_in(data_dir)
        record(driver, data_dir, 2)
        jobs_before = len(queue_jobs(data_dir))
        os.kill(pid, signal.SIGTERM)
        check(exit_code(folder, 20) == 0, "SIGTERM while recording ends with 0")
        # The stop at the end merges the two tracks.
        files = sorted((data_dir / "audio").glob("*.wav"))
    finally:
        end_session(driver, data_dir)
    check(len(files) >= 1, f"the recording left its files: {[f.name for f in files]}")
    for wav in files:
        length = wav_seconds(wav)
        check(length is not None and length > 1, f"{wav.name} is a valid WAV of {length} s")
    check(len(queue_jobs(data_dir)) == jobs_before, "no job was queued")
    check(not (data_dir / "vantrel.pid").exists(), "no vantrel.pid is left")


def check_meeting_detection(driver, folder):
    # A meeting application in a call (one UDP endpoint is Zoom's sign).
    zoom = folder / "zoom"
    shutil.copy(FAKE_MEETING_APP, zoom)
    app = subprocess.Popen([str(zoom), "--udp=1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        check(app.stdout.readline().strip() == "ready", "the stand-in meeting application is in a call")
        # The first scan comes about 7 s after the start; the bound is against
        # a detection that never offers (a loaded machine took over 15 s).
        offered = wait_until(lambda: seen(driver, "meeting-detected"), 40)
        check(offered and "Zoom" in offered, f"the program's detection offers to record the meeting: {offered}")
    finally:
        app.stdin.close()
        app.wait(timeout=10)


def case_quit(program, folder):
    data_dir = private_environment(folder)
    driver = start_driver(program, folder, ["meeting-detected"])
    try:
        check_meeting_detection(driver, folder)
        started = time.monotonic()
        files = record(driver, data_dir, 2)
        asked = time.monotonic()
        recorded_for = asked - started
        invoke_and_leave(driver, "quit_application")
        code = exit_code(folder, 30)
        took = time.monotonic() - asked
        # The quick end waits at most 2 s for the capture and merges nothing;
        # a hung one never ends (the bound is against that, not a speed).
        check(code == 0 and took < 30, f"quit_application while recording ends with 0: {code} {took:.2f}s")
    finally:
        end_session(driver, data_dir)
    check(len(files) == 2, f"the recording wrote two tracks: {[f.name for f in files]}")
    merged = sorted(f.name for f in (data_dir / "audio").glob("merged-*"))
    check(merged == [], f"the quick end merged nothing: {merged}")
    check_tracks_hold_what_was_captured(folder, files, recorded_for, "before the quit")
    check(queue_jobs(data_dir) == [], "no job was queued")
    check(not (data_dir / "vantrel.pid").exists(), "no vantrel.pid is left")


def case_exit(program, folder):
    data_dir = private_environment(folder)
    driver = start_driver(program, folder, [])
    try:
        record(driver, data_dir, 1.5)
        invoke_and_leave(driver, "plugin:process|exit", {"code": 0})
        check(exit_code(folder, 20) == 0, "the page's exit request while recording ends with 0")
    finally:
        end_session(driver, data_dir)
    files = sorted((data_dir / "audio").glob("*.wav"))
    check([f.name[:7] for f in files] == ["merged-"], f"the recording was stopped and merged: {[f.name for f in files]}")
    for wav in files:
        length = wav_seconds(wav)
        check(length is not None and length > 1, f"{wav.name} is a valid WAV of {length} s")
    check(queue_jobs(data_dir) == [], "no job was queued")
    check(not (data_dir / "vantrel.pid").exists(), "no vantrel.pid is left")
    check("[EXIT] ✅ WAV flushed proprement" in (folder / "err").read_text(), "the exit says the files were flushed")


def case_restart(program, folder):
    data_dir = private_environment(folder)
    driver = start_driver(program, folder, [])
    new_pid = None
    try:
        old_pid = pid_in(data_dir)
        old_arguments = cmdline(old_pid)
        invoke_and_leave(driver, "restart_app")
        # Both bounds are against a restart that never comes.
        check(wait_until(lambda: not is_alive(old_pid), 30), "the old process is gone")
        new_pid = wait_until(lambda: (pid_in(data_dir) or old_pid) != old_pid and pid_in(data_dir), 45)
        check(new_pid and is_alive(new_pid), f"a new process holds the instance lock: {new_pid}")
        check(new_pid and cmdline(new_pid) == old_arguments, f"with the same arguments: {new_pid and cmdline(new_pid)}")
        err = (folder / "err").read_text()
        check("wake.json déposé" not in err, "the new process was not handed over to the old one")
    finally:
        if new_pid and is_alive(new_pid):
            os.kill(new_pid, signal.SIGTERM)
            wait_until(lambda: not is_alive(new_pid), 20)
        try:
            driver.quit()
        except Exception:
            pass


def case_restart_into_update(program, folder):
    data_dir = private_environment(folder)
    # The layout an install leaves: versioned folders and a relative
    # "current" link, here already moved to the newer one.
    app_dir = data_dir / "app"
    (app_dir / "1.8.29").mkdir(parents=True)
    (app_dir / "9.9.9").mkdir()
    installed = app_dir / "1.8.29" / "vantrel"
    shutil.copy2(program, installed)
    started = folder / "new-version-started"
    newer = app_dir / "9.9.9" / "vantrel"
    newer.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >"{started}"\n')
    newer.chmod(0o755)
    (app_dir / "current").symlink_to("9.9.9")
    driver = start_driver(str(installed), folder, [])
    try:
        old_pid = pid_in(data_dir)
        old_arguments = [a.decode() for a in cmdline(old_pid)[1:]]
        invoke_and_leave(driver, "restart_app")
        check(wait_until(lambda: not is_alive(old_pid), 10), "the old process is gone")
        check(wait_until(started.exists, 10), "the version the link names was started")
        arguments = started.read_text().splitlines() if started.exists() else None
        check(arguments == old_arguments, f"with the same arguments: {arguments} (was {old_arguments})")
    finally:
        try:
            driver.quit()
        except Exception:
            pass


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True, timeout=10)


FORCE_QUIT_TAKEN = "✅ Raccourci force-quit Ctrl+Shift+Q enregistré"
RECORD_FAILED = "⚠️ Raccourcis globaux: échec d'enregistrement: "
CONFLICT = "⚠️  Raccourcis en conflit (déjà pris par un autre process) : "


def first_write(writes, stream, text):
    return next((at for at, (s, t) in enumerate(writes) if s == stream and text in t), None)


def case_held_keys(program, folder):
    data_dir = private_environment(folder)
    holder = subprocess.Popen([GRAB_KEY, "g"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    driver = None
    try:
        check(holder.stdout.readline().strip() == "grabbed", "another client holds ctrl+shift+g")
        driver = start_driver(program, folder, [], ordered_streams=True)
        # The page is served once the start-up, shortcuts included, is over.
        wait_until(lambda: first_write(written(folder), "err", CONFLICT) is not None, 5)
        writes = written(folder)
        quit_at, failed_at = first_write(writes, "out", FORCE_QUIT_TAKEN), first_write(writes, "err", RECORD_FAILED)
        conflict_at = first_write(writes, "err", CONFLICT)
        check(quit_at is not None, "the force-quit shortcut is taken")
        check(failed_at is not None and "KeyG" in writes[failed_at][1],
              f"the record shortcut's failure is on the standard error: {failed_at is not None and writes[failed_at][1]!r}")
        check(quit_at is not None and failed_at is not None and quit_at < failed_at,
              f"the failure comes after the force-quit line (writes {quit_at}, {failed_at})")
        everything = "".join(text for _, text in writes)
        check(everything.count(RECORD_FAILED) == 1, f"one failure only: {everything.count(RECORD_FAILED)}")
        conflict_line = writes[conflict_at][1].strip() if conflict_at is not None else None
        check(conflict_line == CONFLICT + "Ctrl+Shift+G (record)" and failed_at < conflict_at,
              f"then the conflict line names the record shortcut alone: {conflict_line!r}")
        check("✅ Raccourcis globaux enregistrés" not in everything, "no line saying the shortcuts were registered")

        pages = event_table.BothPages(driver)
        # The first key a fresh X session gets through XTEST now and then
        # reaches no grab on a busy machine (the program never sees it; every
        # later press arrives). Not understood: a first press before the
        # table, pressed once more if nothing came of it, said.
        mark = pages.mark()
        key("ctrl+shift+t")
        if not wait_until(lambda: pages.payloads("global-shortcut-toggle-pause", mark).get("main"), 10):
            print("note  the first ctrl+shift+t reached nothing; pressed again", flush=True)
            key("ctrl+shift+t")
        wait_until(lambda: pages.payloads("global-shortcut-toggle-pause", mark).get("main"), 20)
        # T and H are the program's all the same.
        for keys, event in ((["ctrl+shift+t"], "global-shortcut-toggle-pause"),
                            (["ctrl+shift+h"], "main-window-hidden"),
                            (["ctrl+shift+h"], "main-window-shown")):
            mark = pages.mark()
            key(*keys)
            pages.expect_row(event, f"xdotool key {' '.join(keys)}, ctrl+shift+g held by another client",
                             None, since=mark)
        # G stays with the client that holds it: T, pressed after it, shows
        # that the presses reached the program.
        mark = pages.mark()
        key("ctrl+shift+g", "ctrl+shift+t")
        pages.expect_row("global-shortcut-toggle-pause", "xdotool key ctrl+shift+g ctrl+shift+t", None, since=mark)
        got = pages.payloads("global-shortcut-toggle-recording", mark)
        event_table.rows.append(("global-shortcut-toggle-recording", "xdotool key ctrl+shift+g, held elsewhere",
                                 got.get("main", []), got.get("pill", [])))
        check(not any(got.values()), f"no global-shortcut-toggle-recording on either page: {got}")

        key("ctrl+shift+q")
        check(exit_code(folder, 10) == 0, "ctrl+shift+q still quits, with 0")
        event_table.print_table()
    finally:
        holder.stdin.close()
        holder.wait(timeout=10)
        if driver:
            try:
                driver.quit()
            except Exception:
                pass
        stop_leftover(data_dir)


def audio_peak(path):
    out = subprocess.run(["sox", str(path), "-n", "stat"], capture_output=True, text=True).stderr
    line = next((l for l in out.splitlines() if l.startswith("Maximum amplitude")), None)
    return float(line.split(":")[1]) if line else None


def case_force_quit(program, folder):
    data_dir = private_environment(folder)
    driver = start_driver(program, folder, [])
    try:
        pid = pid_in(data_dir)
        started = invoke(driver, "start_record", {"mode": "both", "title": "raccourci"})
        replied = time.monotonic()
        check(started.get("ok", {}).get("is_recording") is True, f"a recording started: {str(started)[:120]}")
        time.sleep(2)
        files = sorted((data_dir / "audio").glob("*.wav"))
        before_press = time.monotonic()
        key("ctrl+shift+q")
        # The press is no later than xdotool's end: the audio is measured to it.
        pressed = time.monotonic()
        gone = wait_until(lambda: not is_alive(pid), 10)
        if not gone and "[SHORTCUT] Ctrl+Shift+Q" not in (folder / "out").read_text():
            # The first key of a fresh X session now and then reaches no grab
            # (see held_keys); a program that saw the key and hangs still fails.
            print("note  the first ctrl+shift+q reached nothing; pressed again", flush=True)
            before_press = time.monotonic()
            key("ctrl+shift+q")
            pressed = time.monotonic()
            gone = wait_until(lambda: not is_alive(pid), 30)
        took = time.monotonic() - before_press
        # The quick end waits at most 2 s for the capture; the bound is
        # against a hang.
        check(gone and took < 30, f"ctrl+shift+q while recording ends the program: {took:.2f}s")
        check(exit_code(folder, 5) == 0, "with exit code 0")
    finally:
        end_session(driver, data_dir)
    check("[SHORTCUT] Ctrl+Shift+Q → force quit" in (folder / "out").read_text(), "the shortcut said so")
    check(sorted(f.name.split("-")[0] for f in files) == ["mic", "system"],
          f"the recording wrote two tracks: {[f.name for f in files]}")
    recorded_for = pressed - replied
    check_tracks_hold_what_was_captured(folder, files, recorded_for, "up to the key press")
    for wav in files:
        peak = audio_peak(wav)
        check(peak is not None and peak > 0.05, f"{wav.name} holds the fixture's tone (peak {peak})")
    check(queue_jobs(data_dir) == [], "no job was queued")
    check(not (data_dir / "vantrel.pid").exists(), "no vantrel.pid is left")


CASES = {"start": case_start, "handover": case_handover, "quit": case_quit, "exit": case_exit,
         "restart": case_restart, "restart_into_update": case_restart_into_update,
         "held_keys": case_held_keys, "force_quit": case_force_quit}


def main(program, case):
    # Short: the instance socket's path must fit in 108 bytes.
    folder = Path(tempfile.mkdtemp(prefix=f"vtl-{case}-"))
    try:
        CASES[case](program, folder)
    except Exception as error:
        check(False, f"the case ran to its end: {error!r}"[:400])
    finally:
        if failures:
            for name in ("out", "err", "webdriver.log"):
                if (folder / name).exists():
                    print(f"--- program's {name}:\n" + (folder / name).read_text()[-3000:])
        shutil.rmtree(folder, ignore_errors=True)
    print(f"entry check {case}: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1] == "--relay":
        sys.exit(relay(Path(sys.argv[2]), sys.argv[3], sys.argv[4:]))
    FAKE_MEETING_APP, GRAB_KEY = sys.argv[3], sys.argv[4]
    sys.exit(main(sys.argv[1], sys.argv[2]))
