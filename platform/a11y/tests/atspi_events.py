#!/usr/bin/python3
# The listening side of the bridge's event test: a reader that keeps a
# cache, clicks "Tomar" from its main loop and waits for the events that
# tell it what changed. Prints what it saw; exits 0 when every event came.
import sys

import pyatspi
from atspi_common import application, named
from gi.repository import GLib

APP = sys.argv[1]
wanted = {
    "object:property-change:accessible-name Devolver",
    "object:children-changed:add",
    "object:state-changed:checked",
    "window:activate Sorvane",
}
seen = set()


def on_event(event):
    try:
        if event.host_application is None or event.host_application.name != APP:
            return
    except Exception:
        return
    key = event.type
    if event.type.startswith("object:property-change:accessible-name") or event.type == "window:activate":
        key = event.type + " " + str(event.any_data)
    seen.add(key)
    if wanted <= seen:
        pyatspi.Registry.stop()


attempts = [0]


def click():
    attempts[0] += 1
    app = application(APP)
    text = app and named(app, "Tomar")
    if text is None:
        return attempts[0] < 300  # try again shortly
    text.parent.queryAction().doAction(0)
    return False


def give_up():
    pyatspi.Registry.stop()
    return False


pyatspi.Registry.registerEventListener(
    on_event, "object:property-change:accessible-name", "object:children-changed", "object:state-changed",
    "window:activate")
GLib.timeout_add(50, click)
GLib.timeout_add_seconds(20, give_up)
pyatspi.Registry.start()
for k in sorted(seen):
    print("seen", k)
missing = wanted - seen
for k in sorted(missing):
    print("missing", k)
print("done" if not missing else "incomplete")
sys.exit(0 if not missing else 1)
