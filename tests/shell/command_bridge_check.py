#!/usr/bin/python3
"""Every command of the page through the page's bridge of the real program,
driven by WebDriver under a window manager, with the audio fixture and the
stand-in backend:

- one row per command (83): minimal valid arguments, and the reply's shape;
- the argument cases of the dispatcher: exact rejection texts;
- the recording road: start "both", the status, pause and resume, the stop
  that queues one job (announced by "queue-updated" before its reply, and by
  a desktop notice unless the main window is in front), a second start
  refused;
- a file that was never dropped on the window refused to the page (the
  bytes of a dropped one are checked with a real drag in file_drop_drag);
- last, each command that ends the process in a program of its own.

Every command of the page is served: a row whose command answers
"Command … not found" is a failure.

Usage (inside tests/support/with-desktop-session and tests/support/with-audio):
    command_bridge_check.py PROGRAM
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path


SOURCE = Path(__file__).resolve().parents[2]
from page_checks import (check, failures, private_folders, start_program_driver, start_window_manager, use_backend,
                         wait_for_page, wait_until)


# --- reply shapes ------------------------------------------------------------

class Shape:
    def __init__(self, name, test):
        self.name, self.test = name, test

    def __call__(self, value):
        try:
            return bool(self.test(value))
        except (TypeError, KeyError, AttributeError, IndexError):
            return False


def is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def is_count(v):
    return is_int(v) and v >= 0


NULL = Shape("null", lambda v: v is None)
BOOL = Shape("boolean", lambda v: isinstance(v, bool))
TRUE = Shape("true", lambda v: v is True)
FALSE = Shape("false", lambda v: v is False)
INT = Shape("integer", is_int)
COUNT = Shape("unsigned integer", is_count)
TEXT = Shape("text", lambda v: isinstance(v, str))
TEXT_OR_NULL = Shape("text or null", lambda v: v is None or isinstance(v, str))
LEVEL = Shape("number or null", lambda v: v is None or (isinstance(v, (int, float)) and not isinstance(v, bool)))
HEX32 = Shape("32 lower-case hexadecimal digits", lambda v: isinstance(v, str) and re.fullmatch(r"[0-9a-f]{32}", v))
PORT = Shape("a port", lambda v: is_int(v) and 0 < v < 65536)


def equals(expected):
    return Shape(json.dumps(expected), lambda v: v == expected and type(v) is type(expected))


def record(*keys, **types):
    """An object with exactly these keys in this order; `types` checks some."""
    def test(v):
        return isinstance(v, dict) and list(v) == list(keys) and all(types[k](v[k]) for k in types)
    return Shape("{" + ", ".join(keys) + "}", test)


def array_of(item):
    return Shape(f"array of {item.name}", lambda v: isinstance(v, list) and all(item(x) for x in v))


def either(*shapes):
    return Shape(" or ".join(s.name for s in shapes), lambda v: any(s(v) for s in shapes))


STATUS_KEYS = ["is_recording", "is_paused", "is_system_audio_recording", "system_audio_available",
               "system_audio_permission", "online", "queue_len", "pending_queue_count", "last_result"]
STATUS_OPTIONAL = ["stop_error", "recording_started_at_ms", "recording_duration_secs"]


def status_test(v):
    keys = list(v)
    if keys[:len(STATUS_KEYS)] != STATUS_KEYS:
        return False
    rest = keys[len(STATUS_KEYS):]
    if rest != [k for k in STATUS_OPTIONAL if k in rest]:
        return False
    flags = STATUS_KEYS[:6]
    return (all(isinstance(v[k], bool) for k in flags) and is_count(v["queue_len"])
            and is_count(v["pending_queue_count"]) and (v["last_result"] is None or isinstance(v["last_result"], dict)))


STATUS = Shape("StatusPayload", status_test)


def status_where(**fields):
    return Shape(f"StatusPayload with {fields}", lambda v: STATUS(v) and all(v[k] == x for k, x in fields.items()))


PREFERENCE_KEYS = ["preferred_mic", "close_to_tray", "notifications_enabled", "notification_cooldown_secs",
                   "dnd_enabled", "dnd_start_hour", "dnd_end_hour", "detection_whitelist", "silenced_apps",
                   "snoozed_until_ms", "decline_history_ms", "auto_record_apps", "floating_pill_enabled",
                   "floating_pill_pos_x", "floating_pill_pos_y", "recording_shortcut_key", "auto_synthese_enabled",
                   "auto_synthese_template_id", "floating_pill_sounds_enabled"]
PREFERENCES = record(*PREFERENCE_KEYS)
JOB = Shape("QueueJob", lambda v: isinstance(v, dict) and list(v)[:4] == ["id", "file_path", "status", "retries"])
JOBS = array_of(JOB)
STORAGE = record("pending_count", "failed_count", "failed_bytes", "failed_ttl_days")
HEALTH = record("dropped_samples", "disk_write_errors", "dropped_stream_batches",
                disk_write_errors=COUNT, dropped_samples=COUNT, dropped_stream_batches=COUNT)
DEVICES = array_of(record("name", "is_default", name=TEXT, is_default=BOOL))
PROFILE = Shape("StartupProfile", lambda v: list(v) == ["marks", "initialized"] and isinstance(v["marks"], list)
                and all(list(m) == ["label", "elapsed_ms"] for m in v["marks"]) and isinstance(v["initialized"], bool))
CALL_STATE = either(NULL, record("app_name", "is_call_active", "source"))
CACHED = record("data", "mime", data=equals("aGk="), mime=equals("image/png"))
CACHE_STATS = record("entry_count", "total_bytes", entry_count=COUNT, total_bytes=COUNT)
RECOVERY = either(NULL, record("recovered_count", "total_duration_secs", "recovered_at"))
LOAD_WARNING = either(NULL, record("backup_path", "message"))
PERMISSION = Shape("1 or 3", lambda v: v in (1, 3) and is_int(v))


class Rejects:
    """The call may be refused with a text that starts so (an outside
    service of the test machine decides: no file manager, no settings
    program)."""
    def __init__(self, prefix, otherwise):
        self.prefix, self.otherwise = prefix, otherwise


class Bytes:
    """A Uint8Array of exactly these bytes."""
    def __init__(self, content):
        self.content = content


# --- the page ----------------------------------------------------------------

# Runs one call in the page; a Uint8Array reply comes back described.
INVOKE = """
    const done = arguments[arguments.length - 1];
    const [cmd, args] = [arguments[0], arguments[1]];
    const describe = async (value) => {
      if (!(value instanceof Uint8Array)) return { ok: value };
      const blob = new Blob([value]);
      const again = new Uint8Array(await blob.arrayBuffer());
      return { bytes: Array.from(again), length: value.length, whole: value.buffer.byteLength === value.length };
    };
    window.__vantrelSeen.push('call:' + cmd);
    window.__VANTREL__.core.invoke(cmd, args)
      .then(async (value) => { window.__vantrelSeen.push('reply:' + cmd); done(JSON.stringify(await describe(value))); },
            (error) => { window.__vantrelSeen.push('reply:' + cmd); done(JSON.stringify({ err: error })); });
"""

# Listens to the events the table looks at; what arrives joins the replies'
# marks in one list, in order.
LISTEN = """
    const done = arguments[arguments.length - 1];
    window.__vantrelSeen = [];
    window.__vantrelEvents = [];
    Promise.all(arguments[0].map((name) => window.__VANTREL__.event.listen(name, (e) => {
      window.__vantrelSeen.push('event:' + e.event);
      window.__vantrelEvents.push([e.event, e.payload]);
    }))).then(() => done('listening'), (e) => done(String(e)));
"""

NOT_FOUND = re.compile(r"^Command (.*) not found$")


def invoke(driver, command, args=None):
    return json.loads(driver.execute_async_script(INVOKE, command, args if args is not None else {}))


def seen(driver):
    return driver.execute_script("return window.__vantrelSeen.slice()")


def events(driver):
    return driver.execute_script("return window.__vantrelEvents.slice()")


def served(reply, command):
    """Every command of the table is served: a "not found" fails its row."""
    if reply.get("err") == f"Command {command} not found":
        return check(False, f"{command} is served")
    return True


def run_row(driver, command, args, expect):
    reply = invoke(driver, command, args)
    if not served(reply, command):
        return None
    shown = json.dumps(reply, ensure_ascii=False)[:160]
    if isinstance(expect, Bytes):
        check(reply.get("bytes") == list(expect.content) and reply.get("whole") is True,
              f"{command} gives a Uint8Array of the file's {len(expect.content)} bytes: {shown}")
    elif isinstance(expect, Rejects):
        if "err" in reply:
            check(isinstance(reply["err"], str) and reply["err"].startswith(expect.prefix),
                  f"{command} {json.dumps(args)} is refused with {expect.prefix!r}…: {shown}")
        else:
            check(expect.otherwise(reply.get("ok")), f"{command} {json.dumps(args)} → {expect.otherwise.name}: {shown}")
    elif isinstance(expect, str):
        check(reply == {"err": expect}, f"{command} {json.dumps(args, ensure_ascii=False)} is refused with {expect!r}: {shown}")
    else:
        check("ok" in reply and expect(reply["ok"]), f"{command} {json.dumps(args)} → {expect.name}: {shown}")
    return reply


# --- the program -------------------------------------------------------------

class Program:
    """The real program under a WebDriver session, launched through a small
    wrapper that writes its process id and, once it ends, its exit status."""

    def __init__(self, program, folder, name):
        self.folder = folder / name
        self.folder.mkdir()
        self.pid_file = self.folder / "pid"
        self.exit_file = self.folder / "exit"
        wrapper = self.folder / "program"
        wrapper.write_text(f"""#!/bin/sh
"{program}" "$@" &
child=$!
echo $child > "{self.pid_file}"
wait $child
status=$?
echo $status > "{self.exit_file}"
exit $status
""")
        wrapper.chmod(0o755)
        self.driver = start_program_driver(wrapper, self.folder, script_timeout=60)
        wait_for_page(self.driver)
        check(self.driver.execute_async_script(LISTEN, ["queue-updated", "mic-activity-detected"]) == "listening",
              f"{name}: the page listens to its events")

    def pid(self):
        return int(self.pid_file.read_text()) if self.pid_file.exists() else None

    def exit_status(self, seconds=10):
        text = wait_until(lambda: self.exit_file.exists() and self.exit_file.read_text().strip(), seconds)
        return int(text) if text else None

    def close(self):
        try:
            self.driver.quit()
        except Exception:  # the program may have ended already
            pass
        pid = self.pid()
        if pid and not self.exit_file.exists():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass


def start_backend(folder):
    port_file = folder / "backend.port"
    backend = subprocess.Popen(["/usr/bin/python3", str(SOURCE / "tests/support/backend_stub.py"),
                                "--port-file", str(port_file), "--log", str(folder / "backend.log"),
                                "--watch-parent"])
    port = wait_until(lambda: port_file.exists() and port_file.read_text().strip())
    if not port:
        backend.kill()
        raise SystemExit("the stand-in backend did not start")
    return backend, int(port)


# --- the checks ----------------------------------------------------------------

def argument_cases(driver):
    """The dispatcher's argument rules, each with its exact text."""
    print("-- argument cases")
    cases = [
        ("Log_write", {"level": "WARN", "message": "x"}, "Command Log_write not found"),
        ("log_write ", {"level": "WARN", "message": "x"}, "Command log_write  not found"),
        ("log_write", {"level": "WARN"},
         "invalid args `message` for command `log_write`: command log_write missing required key message"),
        ("log_write", {}, "invalid args `level` for command `log_write`: command log_write missing required key level"),
        ("log_write", {"level": "WARN", "message": "x", "extra": 1}, NULL),
        ("snooze_app_notifications", {"appName": "Zoom", "minutes": 7.5},
         "invalid args `minutes` for command `snooze_app_notifications`: invalid type: floating point `7.5`, expected i64"),
        ("snooze_app_notifications", {"appName": "Zoom"}, NULL),
        ("snooze_app_notifications", {"appName": "Zoom", "minutes": None}, NULL),
        ("set_autostart_enabled", {"enabled": "true"},
         "invalid args `enabled` for command `set_autostart_enabled`: invalid type: string \"true\", expected a boolean"),
        ("set_active_user_token", {}, NULL),
        ("set_active_user_token", {"token": None}, NULL),
        # A task command's refusal comes from its task.
        ("delete_job", {"jobId": 5},
         "invalid args `jobId` for command `delete_job`: invalid type: integer `5`, expected a string"),
        ("resize_floating_canvas", {"width": 320, "height": 64}, Rejects("fenêtre floating absente", NULL)),
        ("send_native_notification", {"title": "t", "body": "b"}, NULL),
        ("cancel_native_notification", {},
         "invalid args `identifier` for command `cancel_native_notification`: "
         "command cancel_native_notification missing required key identifier"),
        ("schedule_native_notification", {"title": "t", "body": "b", "identifier": "i"},
         "invalid args `fireInSeconds` for command `schedule_native_notification`: "
         "command schedule_native_notification missing required key fireInSeconds"),
        ("schedule_native_notification", {"title": "t", "body": "b"},
         "invalid args `identifier` for command `schedule_native_notification`: "
         "command schedule_native_notification missing required key identifier"),
        ("tcc_status", {"kind": "screen"}, equals(3)),
        ("tcc_status", {"kind": "Mic"}, equals(3)),
        ("tcc_status", {"kind": ""}, equals(3)),
        ("get_last_wake_ms", {}, equals(0)),
    ]
    for command, args, expect in cases:
        if isinstance(expect, str) and NOT_FOUND.match(expect):
            # Near-misses of a real name: the name as sent, never skipped.
            reply = invoke(driver, command, args)
            check(reply == {"err": expect}, f"{command!r} is not found: {reply}")
            continue
        run_row(driver, command, args, expect)

    first = invoke(driver, "get_session_nonce")
    second = invoke(driver, "get_session_nonce")
    check(HEX32(first.get("ok")) and first == second, f"the session nonce stays one 32-digit text: {first} {second}")
    before = len(events(driver))
    if served(invoke(driver, "notify_mic_activity"), "notify_mic_activity"):
        got = wait_until(lambda: events(driver)[before:], 5)
        check(got == [["mic-activity-detected", ""]], f"notify_mic_activity without a name sends \"\": {got}")
    return first.get("ok")


def command_rows(folder, preferences):
    """Every command but the recording road's and those that end the
    process, in an order that leaves the program running."""
    dropped = folder / "dropped.wav"
    content = bytes((i * 7 + 3) % 256 for i in range(1500))
    dropped.write_bytes(content)
    image = "https://img.vantrel.app/logo.png"
    return [
        # Readings and settings of the recording engine.
        ("is_paused", {}, FALSE),
        ("quick_online_check", {}, BOOL),
        ("get_mic_audio_level", {}, LEVEL),
        ("get_system_audio_level", {}, LEVEL),
        ("get_last_wake_ms", {}, COUNT),
        ("get_recording_health_counters", {}, HEALTH),
        ("dismiss_end_of_meeting_suggestion", {}, NULL),
        ("list_audio_devices", {}, DEVICES),
        ("has_system_audio_permission", {}, BOOL),
        ("request_system_audio_permission", {}, Rejects("system audio: ", BOOL)),
        # The queue and the recovery.
        ("list_jobs", {}, JOBS),
        ("delete_job", {"jobId": "no-such-job"}, FALSE),
        ("export_job", {"jobId": "no-such-job"}, NULL),
        ("purge_successful", {}, NULL),
        ("get_queue_storage_summary", {}, STORAGE),
        ("retry_queue", {}, JOBS),
        ("retry_single_job", {"jobId": "no-such-job"}, NULL),
        ("take_recovery_summary", {}, RECOVERY),
        ("take_recovery_summary", {}, NULL),
        ("take_queue_load_warning", {}, LOAD_WARNING),
        ("take_queue_load_warning", {}, NULL),
        # The foundation.
        ("log_write", {"level": "WARN", "message": "from the command table"}, NULL),
        ("log_export", {}, TEXT),
        ("startup_mark", {"label": "table"}, NULL),
        ("get_startup_profile", {}, PROFILE),
        ("secure_set", {"key": "table-key", "value": "table-value"}, NULL),
        ("secure_get", {"key": "table-key"}, equals("table-value")),
        ("secure_delete", {"key": "table-key"}, NULL),
        ("secure_get", {"key": "table-key"}, NULL),
        ("get_desktop_preferences", {}, PREFERENCES),
        ("set_desktop_preferences", {"preferences": preferences}, NULL),
        ("open_path_in_finder", {"path": str(folder / "nowhere")}, f"Chemin introuvable : {folder / 'nowhere'}"),
        # The backend client.
        ("set_active_user_token", {"token": "table-token"}, NULL),
        ("set_active_user_token", {}, NULL),
        # No drop came: a file of the user's is not the page's to read.
        ("read_dropped_audio_file", {"path": str(dropped)}, f"Fichier non déposé sur la fenêtre: {dropped}"),
        ("read_dropped_audio_file", {"path": str(folder / "gone.wav")},
         f"Fichier non déposé sur la fenêtre: {folder / 'gone.wav'}"),
        # Desktop integration.
        ("get_active_call_state", {}, CALL_STATE),
        ("get_active_video_app", {}, TEXT_OR_NULL),
        ("silence_app_notifications", {"appName": "Zoom"}, NULL),
        ("unsilence_app_notifications", {"appName": "Zoom"}, NULL),
        ("snooze_app_notifications", {"appName": "Zoom", "minutes": 5}, NULL),
        ("record_notification_decline", {"appName": "Teams"}, BOOL),
        ("notify_transcription_complete", {"title": "Réunion"}, NULL),
        ("consume_pending_upcoming_click", {}, NULL),
        ("save_large_window_state", {}, NULL),
        ("is_floating_pill_open", {}, FALSE),
        # The command opens the pill only while the preference allows it.
        ("open_floating_pill_cmd", {}, NULL),
        ("is_floating_pill_open", {}, FALSE),
        ("set_floating_pill_enabled", {"enabled": True}, NULL),
        ("open_floating_pill_cmd", {}, NULL),
        ("is_floating_pill_open", {}, TRUE),
        ("resize_floating_canvas", {"width": 320, "height": 64}, NULL),
        ("set_floating_pill_position", {"relX": 0.5, "relY": 0.25}, NULL),
        ("close_floating_pill_cmd", {}, NULL),
        ("set_floating_pill_enabled", {"enabled": False}, NULL),
        ("set_floating_pill_sounds", {"enabled": True}, NULL),
        ("get_floating_pill_sounds", {}, TRUE),
        ("set_recording_active", {"active": False}, NULL),
        ("set_recording_shortcut", {"key": "G"}, "touche invalide: G"),
        ("set_recording_shortcut", {"key": "KeyK"}, NULL),
        ("start_window_drag", {}, Rejects("start_dragging KO: ", NULL)),
        ("enter_compact_mode", {}, NULL),
        ("exit_compact_mode", {}, NULL),
        ("start_oauth_listener", {}, PORT),
        ("get_autostart_enabled", {}, BOOL),
        ("set_autostart_enabled", {"enabled": False}, NULL),
        ("get_autostart_enabled", {}, FALSE),
        ("open_system_settings", {"kind": "mic"}, Rejects("start failed: ", NULL)),
        ("open_system_settings", {"kind": "sound"}, "unknown settings kind: sound"),
        ("request_mic_permission", {}, PERMISSION),
        ("image_cache_put", {"url": image, "dataBase64": "aGk=", "mime": "image/png"}, NULL),
        ("image_cache_get", {"url": image}, CACHED),
        ("image_cache_stats", {}, CACHE_STATS),
        ("image_cache_clear", {}, NULL),
        ("image_cache_get", {"url": image}, NULL),
        # Notices and the system.
        ("notify_frontend_ready", {}, NULL),
        ("get_session_nonce", {}, HEX32),
        ("send_native_notification", {"title": "t", "body": "b", "identifier": "i"}, NULL),
        ("cancel_native_notification", {"identifier": "i"}, NULL),
        ("schedule_native_notification", {"title": "t", "body": "b", "identifier": "i", "fireInSeconds": 0}, NULL),
        ("request_notif_permission", {}, equals(0)),
        ("notify_mic_activity", {"appName": "Zoom"}, FALSE),
        ("get_available_disk_space_mb", {}, COUNT),
        ("tcc_status", {"kind": "mic"}, PERMISSION),
        # Last in this program: the main window goes to the tray.
        ("minimize_to_tray", {}, NULL),
    ]


def queue_file_jobs(data_dir):
    path = data_dir / "queue.json"
    tool = subprocess.run(["python3", "-m", "json.tool", str(path)], capture_output=True, text=True)
    if tool.returncode != 0:
        return None
    return json.loads(tool.stdout)["jobs"]


def active_window():
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True).stdout
    return int(out.rsplit("#", 1)[1].split(",")[0].strip(), 16) if "#" in out else None


def recording_road(driver, data_dir, folder):
    print("-- the recording road")
    rows = [("start_system_audio", {}, Rejects("system audio: ", STATUS)),
            ("stop_system_audio", {}, Rejects("system audio: ", STATUS)),
            ("cancel_record", {}, status_where(is_recording=False)),
            ("get_status", {}, status_where(is_recording=False))]
    for command, args, expect in rows:
        run_row(driver, command, args, expect)
    jobs_before = len(queue_file_jobs(data_dir) or [])

    if run_row(driver, "start_record", {"mode": "both", "title": "Réunion du tableau"},
               status_where(is_recording=True)) is None:
        return
    run_row(driver, "get_status", {}, status_where(is_recording=True, is_paused=False))
    run_row(driver, "start_record", {"mode": "both"}, "recorder: Already recording")
    run_row(driver, "pause_record", {}, TRUE)
    run_row(driver, "is_paused", {}, TRUE)
    run_row(driver, "get_status", {}, status_where(is_recording=True, is_paused=True))
    run_row(driver, "resume_record", {}, TRUE)
    run_row(driver, "is_paused", {}, FALSE)
    levels = []
    for _ in range(20):
        levels.append(invoke(driver, "get_mic_audio_level").get("ok"))
        time.sleep(0.05)
    check(any(isinstance(v, (int, float)) and v > 0 for v in levels), f"the microphone's level moves: {levels[-5:]}")
    time.sleep(1)

    monitor = subprocess.Popen(["dbus-monitor", "--session", "interface='org.freedesktop.Notifications',member='Notify'"],
                               stdout=open(folder / "notify.log", "w"), stderr=subprocess.DEVNULL)
    time.sleep(0.3)
    # The notice is for a user who is not looking at the main window.
    for window in window_ids("^Vantrel$"):
        subprocess.run(["xdotool", "windowminimize", str(window)], check=False)
    wait_until(lambda: active_window() not in window_ids("^Vantrel$"), 5)
    main_in_front = active_window() in window_ids("^Vantrel$")
    marks_before = len(seen(driver))
    run_row(driver, "stop_record", {"title": "Réunion du tableau"}, status_where(is_recording=False))
    marks = seen(driver)[marks_before:]
    check("event:queue-updated" in marks and marks.index("event:queue-updated") < marks.index("reply:stop_record"),
          f"\"queue-updated\" comes before stop_record's reply: {marks}")
    jobs = queue_file_jobs(data_dir)
    check(jobs is not None and len(jobs) == jobs_before + 1, f"queue.json holds one job more: {jobs}")
    if jobs:
        check(jobs[-1].get("title") == "Réunion du tableau", f"the job has the title: {jobs[-1].get('title')}")
    notified = wait_until(lambda: "Enregistrement terminé" in (folder / "notify.log").read_text(), 5)
    monitor.terminate()
    monitor.wait()
    if main_in_front:
        print("note  the main window was in front: no notice is due")
    else:
        check(notified, "a desktop notice says the recording ended")


def window_ids(title_pattern):
    out = subprocess.run(["xdotool", "search", "--name", title_pattern], capture_output=True, text=True)
    return [int(line) for line in out.stdout.split()]


def process_alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except (ProcessLookupError, TypeError):
        return False


def ending_commands(program, folder, data_dir):
    """Each command that ends its program, in a program of its own."""
    print("-- commands that end the program")
    closing = Program(program, folder, "apply-close")
    try:
        run_row(closing.driver, "apply_main_window_close", {}, NULL)
    finally:
        closing.close()

    quitting = Program(program, folder, "quit")
    try:
        pid = quitting.pid()
        quitting.driver.set_script_timeout(5)
        try:
            reply = json.loads(quitting.driver.execute_async_script(INVOKE, "quit_application", {}))
        except Exception as error:  # the session ends with the program
            reply = {"ended": type(error).__name__}
        if served(reply, "quit_application"):
            check(quitting.exit_status() == 0, f"quit_application ends the program with 0 ({pid}): {reply}")
            check("ok" not in reply and "err" not in reply, f"quit_application gives no reply: {reply}")
    finally:
        quitting.close()

    restarting = Program(program, folder, "restart")
    try:
        old = restarting.pid()
        restarting.driver.set_script_timeout(5)
        try:
            reply = json.loads(restarting.driver.execute_async_script(INVOKE, "restart_app", {}))
        except Exception as error:
            reply = {"ended": type(error).__name__}
        if served(reply, "restart_app"):
            pid_file = data_dir / "vantrel.pid"

            def new_pid():
                text = pid_file.read_text().strip() if pid_file.exists() else ""
                return text.isdigit() and int(text) != old and process_alive(int(text)) and int(text)
            fresh = wait_until(new_pid, 15)
            check(bool(fresh), f"restart_app leaves a program with a new PID ({old} → {fresh}): {reply}")
            if fresh:
                os.kill(fresh, signal.SIGTERM)
    finally:
        restarting.close()


def main(program):
    folder = private_folders("vantrel-commands-")
    data_dir = folder / "xdg_data_home" / "vantrel-desktop"
    manager = start_window_manager(folder)
    backend, port = start_backend(folder)
    use_backend(port)
    main_program = None
    try:
        main_program = Program(program, folder, "main")
        driver = main_program.driver
        argument_cases(driver)
        preferences = invoke(driver, "get_desktop_preferences").get("ok")
        print("-- one row per command")
        for command, args, expect in command_rows(folder, preferences):
            if command == "minimize_to_tray":
                recording_road(driver, data_dir, folder)
            run_row(driver, command, args, expect)
        main_program.close()
        main_program = None
        ending_commands(program, folder, data_dir)
    finally:
        if main_program:
            main_program.close()
        backend.terminate()
        backend.wait()
        manager.terminate()
        manager.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"command bridge check: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    # A check that failed and ended the run early returns nothing: the run
    # still fails.
    sys.exit(main(sys.argv[1]) or (1 if failures else 0))
