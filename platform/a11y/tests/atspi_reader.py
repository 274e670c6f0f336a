#!/usr/bin/python3
# The reading side of the bridge test: a screen reader's view of the
# application through pyatspi. Prints one line per step; exits 0 when every
# step holds.
import sys

import pyatspi
from atspi_common import application, named, wait_for

APP = sys.argv[1]


def check(what, ok):
    print(("ok " if ok else "FAIL ") + what)
    if not ok:
        sys.exit(1)


app = wait_for("application", lambda: application(APP))
check("application role", app.getRole() == pyatspi.ROLE_APPLICATION)
window = app.getChildAtIndex(0)
check("window is a frame named Sorvane", window.getRole() == pyatspi.ROLE_FRAME and window.name == "Sorvane")

text = wait_for("Tomar", lambda: named(app, "Tomar"))
button = text.parent
check("parent is a push button", button.getRole() == pyatspi.ROLE_PUSH_BUTTON)
check("button offers Action", "Action" in button.get_interfaces())
check("text offers no Action", "Action" not in text.get_interfaces())
check("text is showing", text.getState().contains(pyatspi.STATE_SHOWING))
check("index in parent", text.getIndexInParent() == 0)
ext = text.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
check("window extents", (ext.x, ext.y, ext.width, ext.height) == (810, 30, 80, 20))
ext = text.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
check("screen extents", (ext.x, ext.y) == (810 + 100, 30 + 50))
hit = window.queryComponent().getAccessibleAtPoint(850, 40, pyatspi.WINDOW_COORDS)
check("accessible at point", hit is not None and hit.name == "Tomar")

action = button.queryAction()
check("one action named click", action.nActions == 1 and action.getName(0) == "click")
check("click accepted", action.doAction(0))

# The application answers the click with a new tree.
wait_for("Devolver", lambda: named(app, "Devolver"))
check("model changed", named(app, "Tomar") is None)
# The object kept from before names the "Tomar" button for good: it is now
# defunct, and pressing it does nothing.
check("kept button is defunct", button.getState().contains(pyatspi.STATE_DEFUNCT))
check("kept button's press refused", not action.doAction(0))
devolver = named(app, "Devolver").parent
check("the new button offers Action", "Action" in devolver.get_interfaces())
check("second click accepted", devolver.queryAction().doAction(0))
check("focus request accepted", devolver.queryComponent().grabFocus())
print("done")
