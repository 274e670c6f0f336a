# What the reader scripts share: the application by name, a node by name,
# and waiting for something to show.
import sys
import time

import pyatspi


def wait_for(what, find, seconds=15):
    """Calls find until it gives something (not None, not False); exits 1
    when the time runs out. Accessible objects are never tested for truth:
    one without children reads as false."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # the tree may change under the walk
            found = None
        if found is not None and found is not False:
            return found
        time.sleep(0.05)
    print("timeout:", what)
    sys.exit(1)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def named(root, name):
    return pyatspi.findDescendant(root, lambda n: n is not None and n.name == name)
