# Records what a headless mutter composes on its monitor, the way a screen recorder on GNOME does: a
# ScreenCast session on the session bus, read from PipeWire into numbered PNG files in FOLDER, at most
# five a second. mutter sends a frame only when the picture changes, so the newest file is always what
# the monitor shows now. Runs until killed; the session lives as long as this process's bus connection.
# Usage: /usr/bin/python3 mutter_screen.py FOLDER   (needs Debian's python3-gi, gstreamer1.0-pipewire,
# gstreamer1.0-tools; DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR must be mutter's and PipeWire's).
# SIGTERM stops the recording too.
import signal
import subprocess
import sys

from gi.repository import Gio, GLib

SERVICE = "org.gnome.Mutter.ScreenCast"
CURSOR_HIDDEN = 0   # the pointer is the player's, not part of the desktop's picture
MAX_RATE = 5        # frames a second written at most
PNG_LEVEL = 1       # fast compression: the files are read once and thrown away


def call(bus, path, interface, method, args=None):
    return bus.call_sync(SERVICE, path, interface, method, args, None, Gio.DBusCallFlags.NONE, -1, None).unpack()


def start_stream(bus):
    """Starts recording the monitor; returns the PipeWire node that carries it."""
    session = call(bus, "/org/gnome/Mutter/ScreenCast", SERVICE, "CreateSession",
                   GLib.Variant("(a{sv})", ({},)))[0]
    stream = call(bus, session, SERVICE + ".Session", "RecordMonitor",
                  GLib.Variant("(sa{sv})", ("", {"cursor-mode": GLib.Variant("u", CURSOR_HIDDEN)})))[0]
    loop, node = GLib.MainLoop(), []

    def added(_conn, _sender, _path, _interface, _signal, params, _data):
        node.append(params.unpack()[0])
        loop.quit()

    bus.signal_subscribe(SERVICE, SERVICE + ".Stream", "PipeWireStreamAdded", stream, None,
                         Gio.DBusSignalFlags.NONE, added, None)
    call(bus, session, SERVICE + ".Session", "Start")
    loop.run()
    return node[0]


def main():
    folder = sys.argv[1]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = start_stream(bus)
    print(f"recording PipeWire node {node} into {folder}", flush=True)
    # The queue keeps only the newest frame: on a busy machine the encoder falls behind, and frames
    # waiting for it would make the newest file seconds old.
    recorder = subprocess.Popen(["gst-launch-1.0", "-q", "pipewiresrc", f"path={node}", "!",
                                 f"video/x-raw,max-framerate={MAX_RATE}/1", "!",
                                 "queue", "max-size-buffers=1", "leaky=downstream", "!", "videoconvert", "!",
                                 "pngenc", f"compression-level={PNG_LEVEL}", "!",
                                 "multifilesink", f"location={folder}/%06d.png", "max-files=50"])

    # The reader is only told to stop here; the wait below sees it end (a second wait inside the
    # handler would wait on the first one's lock for ever).
    signal.signal(signal.SIGTERM, lambda _signum, _frame: recorder.terminate())
    sys.exit(recorder.wait())


main()
