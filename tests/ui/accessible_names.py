#!/usr/bin/python3
"""What a screen reader finds in the running dialog, over the accessibility
bus (AT-SPI):

    accessible_names.py PID

Waits for the dialog of the program with process id PID to appear on the bus
with its five edit fields, then checks that each field is named after its
group box and that every push button has a name that says what it does.
Exits 0 when all holds, 1 with the differences otherwise.
"""

import sys

import pyatspi
from gi.repository import GLib

CAPTION = "Tempiro 0.99 by Oskel"
# The fields in tab order, each with the text it starts with.
FIELDS = [
    ("Sourcefile", ""),
    ("Destinationfile", ""),
    ("Source FPS", "29.97"),
    ("Destination FPS", "23.976"),
    ("Frame Offset", ""),
]
BUTTONS = [
    "Browse for the source file",
    "Browse for the destination file",
    "Do It !",
    "Cancel",
]


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def the_dialog(pid):
    """The program's dialog once its fields are all there, else None."""
    for application in children(pyatspi.Registry.getDesktop(0)):
        try:
            if application is None or application.get_process_id() != pid:
                continue
            for window in children(application):
                if window is None or window.name != CAPTION:
                    continue
                fields = [c for c in children(window) if c and c.getRole() == pyatspi.ROLE_TEXT]
                if len(fields) >= len(FIELDS):
                    return window
        except GLib.GError:
            continue  # an object that went away while it was looked at
    return None


def wait_for_dialog(pid):
    """The dialog, waited for: every event the bus brings (an application or a
    window appearing, children added, names set) and now and then a fresh look
    in case an event came before the listener did."""
    found = [the_dialog(pid)]
    if found[0] is not None:
        return found[0]

    def look(*_):
        if found[0] is None:
            found[0] = the_dialog(pid)
        if found[0] is not None:
            pyatspi.Registry.stop()
        return True

    events = ["object:children-changed", "window:create", "window:activate",
              "object:state-changed:showing", "object:property-change:accessible-name"]
    pyatspi.Registry.registerEventListener(look, *events)
    GLib.timeout_add(200, look)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(look, *events)
    return found[0]


def main():
    pid = int(sys.argv[1])
    dialog = wait_for_dialog(pid)
    controls = children(dialog)
    faults = []

    fields = [c for c in controls if c.getRole() == pyatspi.ROLE_TEXT]
    seen = [(f.name, f.queryText().getText(0, -1)) for f in fields]
    if seen != FIELDS:
        faults.append(f"edit fields (name, text): {seen}, expected {FIELDS}")

    buttons = [c.name for c in controls if c.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    if buttons != BUTTONS:
        faults.append(f"push buttons: {buttons}, expected {BUTTONS}")

    for fault in faults:
        print(f"FAIL: {fault}")
    if not faults:
        print("ok: " + ", ".join(name for name, _ in seen) + "; " + ", ".join(buttons))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
