#!/usr/bin/python3
"""A stand-in for the desktop's tray host on the session bus: owns
org.kde.StatusNotifierWatcher, accepts items, reports itself as a host, and
follows each item's menu. It prints one line per thing seen, for the test that
runs it to read:

    ready
    item <bus name> <object path>
    layout-updated <bus name> <revision>

Run with Debian's /usr/bin/python3 (python3-dbus, python3-gi).
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"


def say(line):
    print(line, flush=True)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Items pass their object path (or a bus name); the sender is the bus name.
        path = service if service.startswith("/") else "/StatusNotifierItem"
        name = sender if service.startswith("/") else service
        self.items.append(f"{name}{path}")
        say(f"item {name} {path}")
        self.StatusNotifierItemRegistered(f"{name}{path}")
        GLib.idle_add(self.follow_menu, name, path)

    def follow_menu(self, name, path):
        try:
            item = self.bus.get_object(name, path)
            menu_path = item.Get(ITEM, "Menu", dbus_interface=PROPERTIES)
            self.bus.add_signal_receiver(
                lambda revision, parent: say(f"layout-updated {name} {int(revision)}"),
                signal_name="LayoutUpdated", dbus_interface="com.canonical.dbusmenu", bus_name=name, path=menu_path)
        except dbus.DBusException as error:
            say(f"menu-unreadable {name} {error}")
        return False

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface == WATCHER else {}


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    say("ready")
    loop = GLib.MainLoop()
    try:
        loop.run()
    except KeyboardInterrupt:
        pass
    del name, watcher
    return 0


if __name__ == "__main__":
    sys.exit(main())
