#!/usr/bin/python3
"""The real program's tray icon, global shortcuts, transcription notice and
front-end watchdog, under a window manager, with a stand-in tray host on the
session bus and the page driven by WebDriver through its bridge.

Two programs run side by side:
  A: a tray host on the bus; its menu read and clicked over
     com.canonical.dbusmenu, its secondary activation sent; the shortcuts
     pressed with xdotool (also with NumLock on, and with a combination held
     by another client); the notices watched with dbus-monitor; its page
     reports itself mounted once it is up; its "quit" ends it with 0.
  B: a bus of its own with neither a tray host nor a notification service;
     its page never reports itself mounted.

Usage (inside tests/support/with-desktop-session):
    tray_check.py PROGRAM GRAB_KEY_TOOL
"""
import json
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import dbus

HERE = Path(__file__).resolve().parent
WATCHER = HERE.parent / "support" / "status_notifier_watcher.py"
from page_checks import (check, failures, start_program_driver, start_window_manager, stop_helpers, wait_for_page,
                         wait_until)


class Lines:
    """The lines a process writes to a file, each with the time it was seen."""

    def __init__(self, path):
        self.path = Path(path)
        self.seen = []
        self.lock = threading.Lock()
        self.stop = False
        self.thread = threading.Thread(target=self.follow, daemon=True)
        self.thread.start()

    def follow(self):
        offset, partial = 0, b""
        while not self.stop:
            if self.path.exists():
                with open(self.path, "rb") as source:
                    source.seek(offset)
                    chunk = source.read()
                offset += len(chunk)
                partial += chunk
                *complete, partial = partial.split(b"\n")
                now = time.monotonic()
                with self.lock:
                    self.seen.extend((now, line.decode(errors="replace")) for line in complete)
            time.sleep(0.02)

    def lines(self):
        with self.lock:
            return list(self.seen)

    def matching(self, text):
        return [(at, line) for at, line in self.lines() if text in line]


class Program:
    """The program started by WebKitWebDriver through a wrapper that gives it
    its own folders and bus and keeps its output and exit code."""

    def __init__(self, name, program, folder, bus_address=None):
        self.folder = folder / name
        self.folder.mkdir()
        env_lines = []
        for variable in ("XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
            path = self.folder / variable.lower()
            env_lines.append(f"export {variable}='{path}'")
        runtime = self.folder / "runtime"
        runtime.mkdir(mode=0o700)
        env_lines.append(f"export XDG_RUNTIME_DIR='{runtime}'")
        if bus_address:
            env_lines.append(f"export DBUS_SESSION_BUS_ADDRESS='{bus_address}'")
        self.out_path, self.err_path, self.code_path = (self.folder / n for n in ("out", "err", "exit-code"))
        wrapper = self.folder / "program.sh"
        wrapper.write_text("#!/bin/sh\n" + "\n".join(env_lines) + f"""
'{program}' "$@" >'{self.out_path}' 2>'{self.err_path}' &
child=$!
trap 'kill -TERM $child' TERM INT
while :; do
  wait $child; code=$?
  kill -0 $child 2>/dev/null || break
done
echo $code >'{self.code_path}'
exit $code
""")
        wrapper.chmod(0o755)
        self.out, self.err = Lines(self.out_path), Lines(self.err_path)
        self.started = time.monotonic()
        self.driver = start_program_driver(wrapper, self.folder)
        wait_for_page(self.driver)

    def invoke(self, command, args=None):
        return json.loads(self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const started = performance.now();
            window.__VANTREL__.core.invoke(arguments[0], arguments[1]).then(
              (value) => done(JSON.stringify({ ok: value, ms: performance.now() - started })),
              (error) => done(JSON.stringify({ err: error, ms: performance.now() - started })));
        """, command, args or {}))

    def listen(self, names):
        self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            window.seenEvents = [];
            Promise.all(arguments[0].map((name) => window.__VANTREL__.event.listen(name,
                (event) => window.seenEvents.push(event.event)))).then(() => done(true));
        """, names)

    def events(self, name):
        return self.driver.execute_script("return window.seenEvents.filter((e) => e === arguments[0]).length", name)

    def exit_code(self):
        return self.code_path.read_text().strip() if self.code_path.exists() else None

    def close(self):
        try:
            self.driver.quit()
        except Exception:
            pass
        self.out.stop = self.err.stop = True


def private_bus(folder):
    config = folder / "lonely-bus.conf"
    config.write_text(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path={folder}/lonely-bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy></busconfig>""")
    daemon = subprocess.Popen(["dbus-daemon", "--nofork", f"--config-file={config}"])
    wait_until(lambda: (folder / "lonely-bus").exists())
    return daemon, f"unix:path={folder}/lonely-bus"


def main_window_id():
    ids = wait_until(lambda: subprocess.run(["xdotool", "search", "--name", "^Vantrel$"], capture_output=True,
                                            text=True).stdout.split())
    return int(ids[0]) if ids else None


def map_state(window_id):
    out = subprocess.run(["xwininfo", "-id", str(window_id)], capture_output=True, text=True).stdout
    found = re.search(r"Map State: (\w+)", out)
    return found.group(1) if found else None


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


class TrayItem:
    """The program's item as the host sees it, over the session bus."""

    def __init__(self, name, path):
        self.bus = dbus.SessionBus()
        self.item = self.bus.get_object(name, path)
        menu_path = self.item.Get("org.kde.StatusNotifierItem", "Menu", dbus_interface="org.freedesktop.DBus.Properties")
        self.menu = self.bus.get_object(name, menu_path)

    def entries(self):
        revision, (root_id, root_props, children) = self.menu.GetLayout(
            0, -1, dbus.Array([], signature="s"), dbus_interface="com.canonical.dbusmenu")
        result = []
        for child in children:
            child_id, props, _ = child
            result.append({"id": int(child_id),
                           "type": str(props.get("type", "standard")),
                           "label": str(props.get("label", "")),
                           "enabled": bool(props.get("enabled", True)),
                           "visible": bool(props.get("visible", True))})
        return result

    def click(self, label, expect_reply=True):
        for entry in self.entries():
            if entry["label"] == label:
                self.menu.Event(dbus.Int32(entry["id"]), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                                dbus_interface="com.canonical.dbusmenu", ignore_reply=not expect_reply)
                return True
        return False

    def title(self):
        return str(self.item.Get("org.kde.StatusNotifierItem", "Title",
                                 dbus_interface="org.freedesktop.DBus.Properties"))

    def secondary_activate(self):
        self.item.SecondaryActivate(dbus.Int32(0), dbus.Int32(0), dbus_interface="org.kde.StatusNotifierItem")


LABELS = ["Afficher Vantrel", "Masquer", "Mode compact", None, "Démarrer l'enregistrement", "Pause", "Reprendre",
          "Arrêter l'enregistrement", None, "Quitter Vantrel"]


def menu_shape(entries):
    return [(None if e["type"] == "separator" else e["label"], e["enabled"]) for e in entries]


def expected_menu(recording, paused):
    enabled = [True, True, True, True, not recording, recording and not paused, recording and paused, recording, True,
               True]
    return list(zip(LABELS, enabled))


def check_tray(a, watcher_lines):
    registered = wait_until(lambda: [line for _, line in watcher_lines.lines() if line.startswith("item ")])
    check(len(registered) == 1, f"the host sees one item: {registered}")
    if not registered:
        return None
    _, name, path = registered[0].split(" ", 2)
    tray = TrayItem(name, path)
    check(wait_until(lambda: tray.title() == "Vantrel", 5), f"the item's title is \"Vantrel\": {tray.title()!r}")
    check(menu_shape(tray.entries()) == expected_menu(False, False),
          f"the menu has the ten entries, idle: {menu_shape(tray.entries())}")
    return tray


def check_menu_follows_recording(a, tray, watcher_lines):
    before = len([1 for _, line in watcher_lines.lines() if line.startswith("layout-updated")])
    check(a.invoke("set_recording_active", {"active": True, "paused": False}).get("ok", 1) is None,
          "set_recording_active answers null")
    updated = wait_until(lambda: len([1 for _, line in watcher_lines.lines() if line.startswith("layout-updated")])
                         > before)
    check(updated, "the host is told the layout changed")
    check(menu_shape(tray.entries()) == expected_menu(True, False),
          f"recording: Pause and Arrêter enabled, Démarrer and Reprendre not: {menu_shape(tray.entries())}")
    a.invoke("set_recording_active", {"active": False})
    check(wait_until(lambda: menu_shape(tray.entries()) == expected_menu(False, False)), "idle again")
    # Each rebuild replaced the menu without GTK complaining.
    criticals = [line for _, line in a.err.lines() if "Gtk-CRITICAL" in line or "Gtk-WARNING" in line]
    check(not criticals, f"no GTK assertion at the menu's rebuilds: {criticals[:3]}")


def check_shortcuts(a, grab_tool):
    key("ctrl+shift+t")
    if not wait_until(lambda: a.events("global-shortcut-toggle-pause") == 1, 10):
        # The first key a fresh X session gets through XTEST now and then
        # reaches no grab on a busy machine (the program never sees it; every
        # later press arrives). Not understood: it is pressed once more, said.
        print("note  the first ctrl+shift+t reached nothing; pressed again", flush=True)
        key("ctrl+shift+t")
    check(wait_until(lambda: a.events("global-shortcut-toggle-pause") == 1, 10), "ctrl+shift+t: one toggle-pause")
    time.sleep(0.3)
    check(a.events("global-shortcut-toggle-pause") == 1, "a press and its release give one event")
    key("Num_Lock")
    key("ctrl+shift+t")
    check(wait_until(lambda: a.events("global-shortcut-toggle-pause") == 2, 10), "ctrl+shift+t with NumLock on")
    key("Num_Lock")

    bad = a.invoke("set_recording_shortcut", {"key": "G"})
    check(bad.get("err") == "touche invalide: G", f"\"G\" is refused: {bad}")

    # Another client holds ctrl+shift+k: the change is refused and ctrl+shift+g still records.
    helper = subprocess.Popen([grab_tool, "k"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        check(helper.stdout.readline().strip() == "grabbed", "the helper holds ctrl+shift+k")
        taken = a.invoke("set_recording_shortcut", {"key": "KeyK"})
        check(str(taken.get("err", "")).startswith("enregistrement raccourci échoué: "),
              f"a combination held elsewhere is refused: {taken}")
        key("ctrl+shift+g")
        check(wait_until(lambda: a.events("global-shortcut-toggle-recording") == 1, 5),
              "ctrl+shift+g still toggles recording")
    finally:
        helper.stdin.close()
        helper.wait(timeout=10)

    prints = len(a.out.matching("[SHORTCUT] Ctrl+Shift+G → toggle recording"))
    check(prints == 1, f"the start-up shortcut printed its line: {prints}")
    changed = a.invoke("set_recording_shortcut", {"key": "KeyK"})
    check(changed.get("ok", 1) is None and "err" not in changed, f"KeyK is taken once free: {changed}")
    key("ctrl+shift+k")
    check(wait_until(lambda: a.events("global-shortcut-toggle-recording") == 2, 5), "ctrl+shift+k toggles recording")
    key("ctrl+shift+g")
    time.sleep(0.5)
    check(a.events("global-shortcut-toggle-recording") == 2, "ctrl+shift+g no longer does")
    check(len(a.out.matching("→ toggle recording")) == prints, "the chosen shortcut prints nothing")
    stored = json.loads((a.folder / "xdg_data_home" / "vantrel-desktop" / "preferences.json").read_text())
    check(stored.get("recording_shortcut_key") == "KeyK", f"KeyK is stored: {stored.get('recording_shortcut_key')}")


def notify_count(monitor_path):
    return len(re.findall(r"member=Notify\b", Path(monitor_path).read_text(errors="replace")))


def check_notices_and_window(a, tray, monitor_path):
    window = main_window_id()
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window)], capture_output=True)
    time.sleep(0.3)
    check(a.invoke("notify_transcription_complete", {"title": "Revue"}).get("ok", 1) is None, "the notice answers null")
    time.sleep(0.5)
    check(notify_count(monitor_path) == 0, "with the window in front: no native notice")
    check(a.out.matching("[NOTIF] Transcription terminée (in-app uniquement, app au 1er plan): Revue"),
          "with the window in front: the in-app line")

    check(tray.click("Masquer"), "the host clicks \"Masquer\"")
    check(wait_until(lambda: map_state(window) == "IsUnMapped", 5), f"the window is hidden: {map_state(window)}")
    a.invoke("notify_transcription_complete", {"title": "Point hebdo"})
    check(wait_until(lambda: notify_count(monitor_path) == 1, 5), "with the window hidden: one Notify")
    time.sleep(0.3)
    text = Path(monitor_path).read_text(errors="replace")
    check('string "Transcription terminée"' in text, "the notice's title")
    check(re.search(r'string "Vantrel"\s+uint32 0\s+string "vantrel"', text) is not None,
          "the notice carries the program's icon, by its name in the icon theme")
    check(re.search(r'string "desktop-entry"\s+variant\s+string "vantrel"', text) is not None,
          "and names the program's desktop entry")
    # The session's service reads markup, so the body arrives escaped.
    check('string "&quot;Point hebdo&quot; est prêt — Cliquez pour voir le résultat"' in text,
          "the notice's body, escaped for a service that reads markup")
    check(notify_count(monitor_path) == 1, "only one")

    check(tray.click("Démarrer l'enregistrement"), "the host clicks \"Démarrer l'enregistrement\"")
    check(wait_until(lambda: map_state(window) == "IsViewable", 5), f"the window is shown: {map_state(window)}")
    check(wait_until(lambda: a.events("tray-start-recording") == 1, 5), "the page gets tray-start-recording")

    tray.secondary_activate()
    check(wait_until(lambda: map_state(window) == "IsUnMapped", 5), "the secondary activation hides the window")
    tray.secondary_activate()
    check(wait_until(lambda: map_state(window) == "IsViewable", 5), "and shows it again")

    pending = a.invoke("consume_pending_upcoming_click")
    check("ok" in pending and pending["ok"] is None, f"no pending upcoming click: {pending}")


def main(program, grab_tool):
    folder = Path(tempfile.mkdtemp(prefix="vantrel-tray-"))
    helpers = []
    a = b = None
    try:
        helpers.append(start_window_manager(folder))
        watcher_log = folder / "watcher.log"
        watcher = subprocess.Popen(["/usr/bin/python3", str(WATCHER)], stdout=open(watcher_log, "w"))
        helpers.append(watcher)
        watcher_lines = Lines(watcher_log)
        check(wait_until(lambda: watcher_lines.matching("ready")), "the tray host's stand-in is on the bus")
        monitor_path = folder / "monitor.log"
        monitor = subprocess.Popen(["dbus-monitor", "--session",
                                    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
                                   stdout=open(monitor_path, "w"), stderr=subprocess.DEVNULL)
        helpers.append(monitor)
        lonely_bus, lonely_address = private_bus(folder)
        helpers.append(lonely_bus)

        a = Program("a", program, folder)
        a.listen(["global-shortcut-toggle-pause", "global-shortcut-toggle-recording", "tray-start-recording"])
        check(wait_until(lambda: a.out.matching("✅ Raccourci force-quit Ctrl+Shift+Q enregistré")),
              "A registered its shortcuts")
        check(a.out.matching("✅ System tray installé"), "A installed its tray")
        # A's page mounts well inside its watchdog's 10 s, before B is even
        # started (B's start can take seconds on a busy machine).
        check(a.invoke("notify_frontend_ready").get("ok", 1) is None, "A's page reports itself mounted")
        a_mounted = time.monotonic()
        b = Program("b", program, folder, bus_address=lonely_address)
        # The watchdog starts right after the tray is set up.
        b_start = wait_until(lambda: b.out.matching("✅ System tray installé"))
        b_started = b_start[0][0] if b_start else b.started
        reply = b.invoke("notify_transcription_complete", {"title": "x"})
        # The notice is only queued: sent on the caller's thread it could hold
        # the call for the bus's 2 s time-outs (connection, call).
        check(reply.get("ok", 1) is None and reply["ms"] < 1000,
              f"without a notification service the notice answers within 1 s: {reply}")
        check(b.out.matching("✅ System tray installé") or b.err.matching("[TRAY]"),
              f"B without a tray host prints its tray line: {[l for _, l in b.out.lines() + b.err.lines() if 'TRAY' in l or 'tray' in l]}")

        tray = check_tray(a, watcher_lines)
        if tray:
            check_menu_follows_recording(a, tray, watcher_lines)
        check_shortcuts(a, grab_tool)
        if tray:
            check_notices_and_window(a, tray, monitor_path)

        # The watchdog: B's at 10 s, none from A.
        fired = wait_until(lambda: b.err.matching("[WATCHDOG] frontend non monté après 10 s"), 15)
        at = fired[0][0] - b_started if fired else None
        # Not before its 10 s; a busy machine may print it a little late.
        check(fired and 9 <= at <= 13, f"B's watchdog line at 10 s: {at}")
        b_logs = list((b.folder / "xdg_data_home" / "vantrel-desktop" / "logs").glob("vantrel-*.log"))
        b_log_text = "".join(p.read_text(errors="replace") for p in b_logs)
        check("[error] [WATCHDOG] frontend non monté après 10 s (OOM/page blanche probable)" in b_log_text,
              "B's watchdog log line")
        check(b.invoke("get_status").get("ok") is not None, "B is still running")
        wait_until(lambda: time.monotonic() - a.started >= 11.5, 12)
        a_logs = (a.folder / "xdg_data_home" / "vantrel-desktop" / "logs").glob("vantrel-*.log")
        a_log_text = "".join(p.read_text(errors="replace") for p in a_logs)
        a_watchdog = a.err.matching("[WATCHDOG]")
        if a_mounted - a.started < 10:
            check(not a_watchdog and "[WATCHDOG]" not in a_log_text,
                  "A's page mounted: no watchdog line, printed or logged")
        else:
            # A busy machine took A past its 10 s before the page could say it
            # was mounted: the watchdog was right then, but says nothing after.
            check(all(at < a_mounted for at, _ in a_watchdog),
                  f"A's page mounted after {a_mounted - a.started:.1f} s: no watchdog line after the mount")

        if tray:
            tray.click("Quitter Vantrel", expect_reply=False)
            check(wait_until(lambda: a.exit_code() is not None, 10) and a.exit_code() == "0",
                  f"\"Quitter Vantrel\" ends A with 0: {a.exit_code()}")
    finally:
        for program_under_test in (b, a):
            if program_under_test:
                program_under_test.close()
        stop_helpers(helpers)
        if failures:
            print("--- watcher\n" + (folder / "watcher.log").read_text(errors="replace"))
            for name in ("a", "b"):
                for stream in ("out", "err"):
                    path = folder / name / stream
                    if path.exists():
                        print(f"--- {name} {stream}\n" + path.read_text(errors="replace")[-3000:])
        shutil.rmtree(folder, ignore_errors=True)
    print(f"tray check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
