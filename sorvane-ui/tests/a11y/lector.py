#!/usr/bin/python3
# A screen reader's walk over the test program: it finds the "Tomar" texts,
# presses a button through its parent's click action and sees the model
# change, and acts on a tree that changed under it. Prints one line per
# step; exits 0 when every step holds.
import functools
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../platform/a11y/tests"))
import atspi_common  # noqa: E402

APP = sys.argv[1]
wait_for = functools.partial(atspi_common.wait_for, seconds=30)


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
# The object kept from before names row 1's button for good: its id now
# shows row 3's, so the object is defunct and pressing it does nothing.
check("the kept button is defunct", boton.getState().contains(pyatspi.STATE_DEFUNCT))
check("a press on it is refused", not boton.queryAction().doAction(0))
check("every button offers the click after the change",
      all("Action" in t.parent.get_interfaces() for t in all_named(app, "Tomar")))
time.sleep(1.0)
check("the stale press took nothing", len(all_named(app, "Tomar")) == 3 and rows(app) == ["fila 3", "fila 2", "fila 1"])
check("status untouched", pyatspi.findDescendant(app, lambda n: n is not None and n.name.startswith("tomada")) is None)

# A press on the current tree: the first row is now row 3.
primero = all_named(app, "Tomar")[0].parent
check("click accepted", primero.queryAction().doAction(0))
wait_for("status after the press", lambda: pyatspi.findDescendant(app, lambda n: n is not None and n.name == "tomada 3"))
check("model changed", rows(app) == ["fila 2", "fila 1"] and len(all_named(app, "Tomar")) == 2)
check("the pressed button is gone for good", primero.getState().contains(pyatspi.STATE_DEFUNCT))
check("every button still offers the click",
      all("Action" in t.parent.get_interfaces() for t in all_named(app, "Tomar")))

# Screen coordinates: the window moved to +160+130.
window = app.getChildAtIndex(0)
states = window.getState()
check("the frame is focused only while active",
      states.contains(pyatspi.STATE_FOCUSED) == states.contains(pyatspi.STATE_ACTIVE))
subprocess.run(["xdotool", "search", "--onlyvisible", "--name", APP, "windowmove", "%@", "160", "130"],
               check=True, stdout=subprocess.DEVNULL)


def frame_at_160_130():
    e = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y) == (160, 130) and e.width > 0 and e.height > 0


wait_for("the frame at +160+130", frame_at_160_130)
boton = all_named(app, "Tomar")[0].parent
inner = boton.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
screen = boton.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
check("a button's screen extents are its window extents moved by the window",
      (screen.x, screen.y, screen.width, screen.height) == (inner.x + 160, inner.y + 130, inner.width, inner.height))
hit = window.queryComponent().getAccessibleAtPoint(screen.x + 2, screen.y + 2, pyatspi.DESKTOP_COORDS)
found = hit.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) if hit is not None else None
check("the screen point finds the button",
      found is not None and (found.x, found.y, found.width, found.height) == (screen.x, screen.y, screen.width,
                                                                              screen.height))
print("done")
