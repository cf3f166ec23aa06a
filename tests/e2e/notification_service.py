"""A stand-in for the desktop's notification service (org.freedesktop.Notifications) on the
session bus named by DBUS_SESSION_BUS_ADDRESS. Run with the system's Python (python3-gi).

It says "ready" once it owns the name, then one JSON line per call it receives:
    {"call": "Notify", "sender": ":1.2", "id": 1, "app_name": ..., "replaces_id": 0, "app_icon": ..., "summary": ...,
     "body": ..., "actions": [...], "hints": {"desktop-entry": ..., "image-data": [w, h, rowstride,
     has_alpha, bits, channels, length of the data]}, "expire_timeout": -1}
    {"call": "CloseNotification", "id": 1}
Commands on standard input, one a line (the service's own events, as a desktop raises them):
    click ID [TOKEN]   the player clicks the notification: ActivationToken (with a token), then
                       ActionInvoked "default", then NotificationClosed (reason 2)
    dismiss ID         the player dismisses it: NotificationClosed (reason 2)
"""

import json
import sys
import threading

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""
DISMISSED = 2
CLOSED_BY_CALL = 3


def say(record):
    print(record if isinstance(record, str) else json.dumps(record), flush=True)


class Service:
    def __init__(self, bus):
        self.bus = bus
        self.next_id = 1
        self.open = set()

    def emit(self, signal, parameters):
        self.bus.emit_signal(None, PATH, NAME, signal, parameters)

    def closed(self, nid, reason):
        if nid in self.open:
            self.open.discard(nid)
            self.emit("NotificationClosed", GLib.Variant("(uu)", (nid, reason)))

    def on_call(self, _bus, sender, _path, _interface, method, parameters, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body", "body-markup"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "kestrova-e2e", "1", "1.2")))
        elif method == "Notify":
            app_name, replaces, icon, summary, body, actions, hints, expire = parameters.unpack()
            nid = replaces if replaces in self.open else self.next_id
            if nid == self.next_id:
                self.next_id += 1
            self.open.add(nid)
            shown = {}
            for key, value in hints.items():
                if key == "image-data":
                    w, h, stride, alpha, bits, channels, data = value
                    value = [w, h, stride, alpha, bits, channels, len(data)]
                shown[key] = value
            invocation.return_value(GLib.Variant("(u)", (nid,)))
            # Told once the answer has left, so that a test may stop the service after it.
            self.bus.flush_sync(None)
            say({"call": "Notify", "sender": sender, "id": nid, "app_name": app_name,
                 "replaces_id": replaces, "app_icon": icon, "summary": summary, "body": body,
                 "actions": actions, "hints": shown, "expire_timeout": expire})
        elif method == "CloseNotification":
            (nid,) = parameters.unpack()
            say({"call": "CloseNotification", "id": nid})
            self.closed(nid, CLOSED_BY_CALL)
            invocation.return_value(None)

    def command(self, line):
        words = line.split()
        if words and words[0] == "click":
            nid = int(words[1])
            if len(words) > 2:
                self.emit("ActivationToken", GLib.Variant("(us)", (nid, words[2])))
            self.emit("ActionInvoked", GLib.Variant("(us)", (nid, "default")))
            self.closed(nid, DISMISSED)
        elif words and words[0] == "dismiss":
            self.closed(int(words[1]), DISMISSED)
        return False


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    service = Service(bus)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object(PATH, node.interfaces[0], service.on_call, None, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: say("ready"), lambda *_: loop.quit())

    def read_commands():
        for line in sys.stdin:
            GLib.idle_add(service.command, line)
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_commands, daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()
