#!/usr/bin/python3
# A stand-in for the accessibility registry on the session bus: it takes the
# embedding, sets the application's id as the real registry may, reads it
# back with the application's parent, and then goes away, which the bridge
# must take as the end of accessibility.
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
loop = GLib.MainLoop()
ROOT = "/org/a11y/atspi/accessible/root"
result = {"ok": False}


def check(what, ok):
    print(("ok " if ok else "FAIL ") + what, flush=True)
    return ok


def talk(plug):
    app = bus.get_object(plug, ROOT, introspect=False)
    props = dbus.Interface(app, "org.freedesktop.DBus.Properties")
    props.Set("org.a11y.atspi.Application", "Id", dbus.Int32(42), signature="ssv")
    ok = check("id written", props.Get("org.a11y.atspi.Application", "Id") == 42)
    parent = props.Get("org.a11y.atspi.Accessible", "Parent")
    ok = check("parent is the desktop", (str(parent[0]), str(parent[1])) == (bus.get_unique_name(), ROOT)) and ok
    try:
        props.Set("org.a11y.atspi.Accessible", "Name", "otro", signature="ssv")
        ok = check("other properties are read-only", False)
    except dbus.DBusException:
        pass
    result["ok"] = ok
    loop.quit()
    return False


class Registry(dbus.service.Object):
    @dbus.service.method("org.a11y.atspi.Socket", in_signature="(so)", out_signature="(so)")
    def Embed(self, plug):
        GLib.idle_add(talk, str(plug[0]))
        return (bus.get_unique_name(), dbus.ObjectPath(ROOT))


name = dbus.service.BusName("org.a11y.atspi.Registry", bus)
registry = Registry(bus, ROOT)
GLib.timeout_add_seconds(20, loop.quit)
print("ready", flush=True)
loop.run()
print("done" if result["ok"] else "incomplete", flush=True)
sys.exit(0 if result["ok"] else 1)
