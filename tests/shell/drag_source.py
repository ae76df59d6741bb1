"""A small GTK program that offers a uri list for dragging, and drags it.

    drag_source.py TARGET_X TARGET_Y drop|leave URI...

Shows a window at the top left of the screen, then drives the pointer with
xdotool as a user would: press on the window, move onto (TARGET_X, TARGET_Y)
and release there (drop), or come back and release on itself (leave). Exits
0 once the drag has ended, 1 when it did not start within a few seconds.
"""

import subprocess
import sys
import threading
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

target_x, target_y, mode, uris = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4:]
result = {"code": 1}

window = Gtk.Window(title="drag source")
window.set_default_size(120, 120)
window.move(0, 0)
box = Gtk.EventBox()
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                    Gdk.DragAction.COPY)
box.connect("drag-data-get", lambda w, ctx, data, info, t: data.set_uris(uris))


def ended(*_):
    result["code"] = 0
    GLib.timeout_add(200, Gtk.main_quit)


box.connect("drag-end", ended)


def pointer(steps):
    for step in steps:
        if isinstance(step, float):
            time.sleep(step)
        else:
            subprocess.run(["xdotool", *step.split()], check=False)


def drive():
    _, x, y = window.get_window().get_origin()
    sx, sy = x + 60, y + 60
    steps = [f"mousemove {sx} {sy}", 0.1, "mousedown 1"]
    for i in range(1, 11):
        steps += [f"mousemove {sx + (target_x - sx) * i // 10} {sy + (target_y - sy) * i // 10}", 0.03]
    steps += [f"mousemove {target_x + 3} {target_y + 3}", 0.15, f"mousemove {target_x} {target_y}", 0.15]
    if mode == "leave":
        steps += [f"mousemove {sx} {sy}", 0.15, f"mousemove {sx + 2} {sy + 2}", 0.15]
    steps += ["mouseup 1"]
    threading.Thread(target=pointer, args=(steps,), daemon=True).start()
    return False


window.connect("map-event", lambda *_: GLib.timeout_add(300, drive) and False)
window.connect("destroy", Gtk.main_quit)
GLib.timeout_add_seconds(8, Gtk.main_quit)
window.show_all()
Gtk.main()
sys.exit(result["code"])
