#!/usr/bin/python3
# An assistive-technology client on the session's accessibility bus that listens to every event
# and, for each, reads its source as a screen reader does (name, role, states, parent, children),
# so that a program's accessible objects are asked for while its windows come and go.
#
# It first says on the session bus that a screen reader runs (org.a11y.Status IsEnabled and
# ScreenReaderEnabled), so that toolkits started afterwards turn their accessibility on, then
# prints "listening" once its listeners are registered, and then one line "event <type>" per
# window event (window:activate, window:deactivate…) of the applications named on its command
# line (all when none is); the other events are read, not printed. It runs until killed or until
# its standard input closes.
#
# Debian's python3-pyatspi; run it with /usr/bin/python3 (a pyenv python may lack the bindings).
import os
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import pyatspi  # noqa: E402

APPS = set(sys.argv[1:])


def say_screen_reader_runs():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for prop in ("IsEnabled", "ScreenReaderEnabled"):
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", prop, GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, 5000, None)


def read(node, depth):
    # What a screen reader asks of an event's source; a node gone meanwhile answers with an error.
    try:
        node.name
        node.getRole()
        node.getState()
        node.parent
        if depth > 0:
            for i in range(min(node.childCount, 50)):
                child = node.getChildAtIndex(i)
                if child is not None:
                    read(child, depth - 1)
    except Exception:
        pass


def on_event(event):
    try:
        app = event.host_application.name if event.host_application else ""
    except Exception:
        app = ""
    if APPS and app not in APPS:
        return
    if str(event.type).startswith("window:"):
        print("event", event.type, flush=True)
    read(event.source, 1)
    try:
        if event.any_data is not None and hasattr(event.any_data, "name"):
            read(event.any_data, 0)
    except Exception:
        pass


def on_stdin(*_):
    pyatspi.Registry.stop()
    return False


def main():
    say_screen_reader_runs()
    types = ["object", "window", "focus", "document", "terminal", "mouse:button"]
    pyatspi.Registry.registerEventListener(on_event, *types)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.HUP | GLib.IOCondition.IN, on_stdin)
    print("listening", flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    os.environ.setdefault("NO_AT_BRIDGE", "1")
    main()
