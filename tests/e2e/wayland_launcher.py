"""Another application's window on a Wayland compositor that can launch programs as a desktop
launcher (or a browser) does. Run with the system's Python (python3-gi, GTK 3) and
GDK_BACKEND=wayland; the session bus must be the compositor's (mutter's remote-desktop API gives it
a keyboard and a pointer, which a headless compositor lacks).

Commands on standard input, one a line; answers on standard output:
    click                a pointer click and a key press into this window (it fills the
                         screen)                                                    -> "clicked"
    token                an activation token from the compositor for a launch now   -> the token
    active               whether this window has the focus                          -> "true"/"false"
Whenever the window gains or loses the focus it prints "active true" / "active false".
"""

import sys
import threading

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402

BTN_LEFT = 0x110  # linux/input-event-codes.h
KEY_SHIFT = 42


def say(text):
    print(text, flush=True)


class RemoteInput:
    """Mutter's remote-desktop session: virtual input devices that live as long as this
    connection does."""

    def __init__(self):
        bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.bus = bus
        reply = bus.call_sync("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                              "org.gnome.Mutter.RemoteDesktop", "CreateSession", None,
                              GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 10000, None)
        self.session = reply.unpack()[0]
        self._call("Start", None)

    def _call(self, method, args):
        self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", self.session,
                           "org.gnome.Mutter.RemoteDesktop.Session", method, args, None,
                           Gio.DBusCallFlags.NONE, 10000, None)

    def click(self):
        for pressed in (True, False):
            self._call("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, pressed)))
        # A keyboard exists once a key has been pressed; the compositor gives its focus then.
        for pressed in (True, False):
            self._call("NotifyKeyboardKeycode", GLib.Variant("(ub)", (KEY_SHIFT, pressed)))


def main():
    remote = RemoteInput()
    window = Gtk.Window(title="Another application")
    window.connect("destroy", Gtk.main_quit)
    window.connect("notify::is-active",
                   lambda w, _: say("active %s" % ("true" if w.is_active() else "false")))
    window.fullscreen()
    window.show_all()

    def command(line):
        line = line.strip()
        if line == "click":
            remote.click()
            # The click reaches the window through the compositor: answer once it has.
            GLib.timeout_add(200, lambda: say("clicked") and False)
        elif line == "token":
            context = window.get_display().get_app_launch_context()
            info = Gio.AppInfo.create_from_commandline("true", None, Gio.AppInfoCreateFlags.NONE)
            say(context.get_startup_notify_id(info, []) or "")
        elif line == "active":
            # A round trip first: every focus change the compositor made so far has arrived.
            window.get_display().sync()
            say("true" if window.is_active() else "false")
        elif line:
            say("unknown command " + line)
        return False

    def read_commands():
        for line in sys.stdin:
            GLib.idle_add(command, line)
        GLib.idle_add(Gtk.main_quit)

    threading.Thread(target=read_commands, daemon=True).start()
    say("ready")
    Gtk.main()


if __name__ == "__main__":
    main()
