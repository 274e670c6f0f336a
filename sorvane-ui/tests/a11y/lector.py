#!/usr/bin/python3
# A screen reader's walk over the test program: it finds the "Tomar" texts,
# presses a button through its parent's click action and sees the model
# change, and acts on a tree that changed under it. Prints one line per
# step; exits 0 when every step holds.
import sys
import time

import pyatspi

APP = sys.argv[1]


def wait_for(what, find, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # the tree may change under the walk
            found = None
        if found:
            return found
        time.sleep(0.05)
    print("timeout:", what)
    sys.exit(1)


def check(what, ok):
    print(("ok " if ok else "FAIL ") + what)
    sys.stdout.flush()
    if not ok:
        sys.exit(1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == APP:
            return app
    return None


def all_named(root, name):
    return pyatspi.findAllDescendants(root, lambda n: n is not None and n.name == name)


def rows(app):
    return [n.name for n in pyatspi.findAllDescendants(app, lambda n: n is not None and n.name.startswith("fila "))]


app = wait_for("application", application)
tomar = wait_for("three Tomar", lambda: (lambda t: t if len(t) == 3 else None)(all_named(app, "Tomar")))
boton = tomar[0].parent
check("the text's parent is an unnamed container", boton.name == "" and boton.getRole() == pyatspi.ROLE_PANEL)
check("the parent offers the click", "Action" in boton.get_interfaces())
check("the text offers none", "Action" not in tomar[0].get_interfaces())
check("rows in order", rows(app) == ["fila 1", "fila 2", "fila 3"])

# Barajar holds the UI thread while it reverses the rows; the press on the
# first row's button is made on the tree from before, whose first button
# will then be row 3's.
barajar = wait_for("Barajar", lambda: pyatspi.findDescendant(app, lambda n: n is not None and n.name == "Barajar"))
check("Barajar accepted", barajar.parent.queryAction().doAction(0))
check("stale press accepted by the bridge", boton.queryAction().doAction(0))
wait_for("rows reversed", lambda: rows(app) == ["fila 3", "fila 2", "fila 1"])
time.sleep(1.0)
check("the stale press took nothing", len(all_named(app, "Tomar")) == 3 and rows(app) == ["fila 3", "fila 2", "fila 1"])
check("status untouched", pyatspi.findDescendant(app, lambda n: n is not None and n.name.startswith("tomada")) is None)

# A press on the current tree: the first row is now row 3.
primero = all_named(app, "Tomar")[0].parent
check("click accepted", primero.queryAction().doAction(0))
wait_for("status after the press", lambda: pyatspi.findDescendant(app, lambda n: n is not None and n.name == "tomada 3"))
check("model changed", rows(app) == ["fila 2", "fila 1"] and len(all_named(app, "Tomar")) == 2)
print("done")
