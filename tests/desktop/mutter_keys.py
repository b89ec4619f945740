# Presses keys through mutter's own virtual keyboard (a RemoteDesktop session on the session bus), the
# input path of a headless mutter, which has no outer window to read keys from (docs/wayland.md).
# Usage: /usr/bin/python3 mutter_keys.py DELAY_SECONDS KEYSYM...   (keysyms in hex: ff1b is Escape)
# A fresh session's first press reaches no window as a press, so press Shift (ffe1) first.
# Needs Debian's python3-gi; DBUS_SESSION_BUS_ADDRESS must name mutter's session bus.
import sys
import time

from gi.repository import Gio, GLib

SERVICE = "org.gnome.Mutter.RemoteDesktop"
SESSION = SERVICE + ".Session"
KEY_HOLD_SECONDS = 0.05      # between a key's press and its release
SESSION_LINGER_SECONDS = 0.5  # mutter ends the session with its connection: let the last key land


def call(bus, path, interface, method, args=None):
    return bus.call_sync(SERVICE, path, interface, method, args, None, Gio.DBusCallFlags.NONE, -1, None)


def main():
    delay, keysyms = float(sys.argv[1]), [int(k, 16) for k in sys.argv[2:]]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    session = call(bus, "/org/gnome/Mutter/RemoteDesktop", SERVICE, "CreateSession").unpack()[0]
    call(bus, session, SESSION, "Start")
    time.sleep(delay)
    for keysym in keysyms:
        asked_at = time.time()
        call(bus, session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, True)))
        # Said as soon as mutter has taken the press, which is what a program acts on: the test's time
        # limit counts from it. mutter answers from the loop that also passes the key on, so a compositor
        # that stalls holds back both; how long it kept the call is said too.
        pressed_at = time.time()
        print(f"pressed {keysym:#x} after {(pressed_at - asked_at) * 1000:.0f} ms at {pressed_at:.6f}", flush=True)
        time.sleep(KEY_HOLD_SECONDS)
        call(bus, session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, False)))
        time.sleep(KEY_HOLD_SECONDS)
    time.sleep(SESSION_LINGER_SECONDS)


main()
