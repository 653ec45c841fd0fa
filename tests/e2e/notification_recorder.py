#!/usr/bin/python3
"""A stand-in of the desktop's notification service on the session bus: it records each
Notify call as one JSON line in the file given and shows nothing.

Prints "ready" once it owns org.freedesktop.Notifications; ends on SIGTERM. A line
"invoke <id> <action>" on its standard input is the user clicking that notification
("default": the notification itself): ActionInvoked, then NotificationClosed, as a
desktop's server sends them.
"""

import json
import os
import signal
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


def main(path):
    loop = GLib.MainLoop()
    counter = [0]

    def on_call(connection, sender, object_path, interface, method, params, invocation):
        if method == "Notify":
            app, _, icon, summary, body, actions, hints, _ = params.unpack()
            counter[0] += 1
            image = hints.get("image-data")
            with open(path, "a", encoding="utf-8") as f:
                f.write(json.dumps({"app": app, "summary": summary, "body": body, "id": counter[0],
                                    "actions": actions, "icon": icon,
                                    "desktop_entry": hints.get("desktop-entry"),
                                    "image_size": list(image[:2]) if image else None},
                                   ensure_ascii=False) + "\n")
            invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "test", "1", "1.2")))
        else:
            invocation.return_value(None)

    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.register_object(PATH, node.interfaces[0], on_call, None, None)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print("ready", flush=True), lambda *_: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)

    pending = [b""]

    def on_input(fd, condition):
        chunk = os.read(fd, 4096)
        if not chunk:
            return GLib.SOURCE_REMOVE
        pending[0] += chunk
        *lines, pending[0] = pending[0].split(b"\n")
        for line in lines:
            words = line.decode().split()
            if len(words) == 3 and words[0] == "invoke":
                bus.emit_signal(None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (int(words[1]), words[2])))
                bus.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (int(words[1]), 2)))
                bus.flush_sync(None)
        return GLib.SOURCE_CONTINUE

    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, sys.stdin.fileno(), GLib.IOCondition.IN | GLib.IOCondition.HUP,
                          on_input)
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1])
