# What both reader scripts look up: the application by name, a node by name.
import pyatspi


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def named(root, name):
    return pyatspi.findDescendant(root, lambda n: n is not None and n.name == name)
