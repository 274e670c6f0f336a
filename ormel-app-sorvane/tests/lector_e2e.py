#!/usr/bin/python3
# What the end-to-end test reads through the accessibility tree of the
# running program, as a screen reader would:
#   lector_e2e.py cadena NAME   the chain screen of NAME: its header and the
#                               birth node's title
#   lector_e2e.py texto TEXT    a node whose name is TEXT
# Prints one line per step and "done"; exits 0 when every step holds.
import os
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../platform/a11y/tests"))
from atspi_common import application, wait_for  # noqa: E402

APP = "ormel · el común"


def named(app, test):
    return pyatspi.findDescendant(app, lambda n: n is not None and test(n.name))


app = wait_for("the application", lambda: application(APP), 30)
mode, arg = sys.argv[1], sys.argv[2]
if mode == "cadena":
    header = arg + " · cadena de custodia"
    wait_for(header, lambda: named(app, lambda n: n == header), 30)
    print("ok", header)
    wait_for("the birth node", lambda: named(app, lambda n: n.endswith("★ " + arg)), 30)
    print("ok the birth node's title")
else:
    wait_for(arg, lambda: named(app, lambda n: n == arg), 30)
    print("ok", arg)
print("done")
