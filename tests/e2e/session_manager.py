"""A stand-in for the desktop's session manager on the test session's own bus: the
org.gnome.SessionManager name with the calls a client makes (RegisterClient, Inhibit,
Uninhibit) and, for each client, its object with EndSessionResponse and the signals the
test sends (QueryEndSession, EndSession, CancelEndSession). It serves from a thread of the
test's own, on a connection of its own, and lets the name go when stopped."""

import threading

from gi.repository import Gio, GLib

from harness import HarnessError

NAME = "org.gnome.SessionManager"
PATH = "/org/gnome/SessionManager"
CLIENT_INTERFACE = "org.gnome.SessionManager.ClientPrivate"
INHIBIT_LOGOUT = 1

_MANAGER = Gio.DBusNodeInfo.new_for_xml("""<node><interface name='org.gnome.SessionManager'>
  <method name='RegisterClient'>
    <arg type='s' name='app_id' direction='in'/><arg type='s' name='client_startup_id' direction='in'/>
    <arg type='o' name='client_id' direction='out'/>
  </method>
  <method name='Inhibit'>
    <arg type='s' name='app_id' direction='in'/><arg type='u' name='toplevel_xid' direction='in'/>
    <arg type='s' name='reason' direction='in'/><arg type='u' name='flags' direction='in'/>
    <arg type='u' name='inhibit_cookie' direction='out'/>
  </method>
  <method name='Uninhibit'><arg type='u' name='inhibit_cookie' direction='in'/></method>
</interface></node>""").interfaces[0]

_CLIENT = Gio.DBusNodeInfo.new_for_xml("""<node><interface name='org.gnome.SessionManager.ClientPrivate'>
  <method name='EndSessionResponse'>
    <arg type='b' name='is_ok' direction='in'/><arg type='s' name='reason' direction='in'/>
  </method>
  <signal name='Stop'/>
  <signal name='QueryEndSession'><arg type='u' name='flags'/></signal>
  <signal name='EndSession'><arg type='u' name='flags'/></signal>
  <signal name='CancelEndSession'/>
</interface></node>""").interfaces[0]


class SessionManager:

    def __init__(self, bus_address):
        self._changed = threading.Condition()
        self.clients = []  # (app id, object path)
        self.inhibitors = {}  # cookie: (app id, reason, flags, the holder's connection)
        self.responses = []  # (object path, is_ok, reason)
        self._cookies = 0
        self._error = None
        self._ready = threading.Event()
        self._context = GLib.MainContext.new()
        self._loop = GLib.MainLoop(self._context)
        self._thread = threading.Thread(target=self._serve, args=(bus_address,), daemon=True)
        self._thread.start()
        if not self._ready.wait(20) or self._error:
            raise HarnessError(f"the stand-in session manager did not start: {self._error}")

    def _serve(self, address):
        self._context.push_thread_default()
        try:
            self._bus = Gio.DBusConnection.new_for_address_sync(
                address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
            self._bus.register_object(PATH, _MANAGER, self._manager_call)
            # A client that leaves the bus lets go of its holds, as with the desktop's own.
            self._bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                       "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, self._owner_changed)
            owned = self._bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", GLib.Variant("(su)", (NAME, 4)), GLib.VariantType("(u)"),
                                        Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
            if owned != 1:
                raise HarnessError(f"{NAME} is taken on the test's bus ({owned})")
        except Exception as e:  # reported by the constructor
            self._error = e
            self._ready.set()
            return
        self._ready.set()
        self._loop.run()
        self._bus.close_sync(None)
        self._context.pop_thread_default()

    def stop(self):
        source = GLib.idle_source_new()
        source.set_callback(lambda *_: self._loop.quit() or False)
        source.attach(self._context)
        self._thread.join(20)

    def _manager_call(self, bus, sender, path, interface, method, params, invocation):
        args = params.unpack()
        with self._changed:
            if method == "RegisterClient":
                client = f"/org/gnome/SessionManager/Client{len(self.clients) + 1}"
                bus.register_object(client, _CLIENT, self._client_call)
                self.clients.append((args[0], client))
                invocation.return_value(GLib.Variant("(o)", (client,)))
            elif method == "Inhibit":
                self._cookies += 1
                cookie = self._cookies
                self.inhibitors[cookie] = (args[0], args[2], args[3], sender)
                invocation.return_value(GLib.Variant("(u)", (cookie,)))
            elif method == "Uninhibit":
                self.inhibitors.pop(args[0], None)
                invocation.return_value(None)
            self._changed.notify_all()

    def _owner_changed(self, bus, sender, path, interface, signal, params):
        name, _, new_owner = params.unpack()
        if new_owner or not name.startswith(":"):
            return
        with self._changed:
            for cookie in [c for c, held in self.inhibitors.items() if held[3] == name]:
                del self.inhibitors[cookie]
            self._changed.notify_all()

    def _client_call(self, bus, sender, path, interface, method, params, invocation):
        with self._changed:
            ok, reason = params.unpack()
            self.responses.append((path, ok, reason))
            invocation.return_value(None)
            self._changed.notify_all()

    def _wait(self, what, timeout, description):
        with self._changed:
            if not self._changed.wait_for(what, timeout):
                raise HarnessError(description)
            return what()

    def wait_for_client(self, app_id, after, timeout=30):
        """The object path of the first client of `app_id` that registered after `after` clients had
        (the session's own services register too)."""
        return self._wait(lambda: next((path for a, path in self.clients[after:] if a == app_id), None), timeout,
                          f"no client {app_id} registered: {self.clients[after:]}")

    def wait_for_response(self, client, after, timeout=30):
        """The client's answer (is_ok, reason) after `after` answers of all clients."""
        def answer():
            return next(((ok, reason) for path, ok, reason in self.responses[after:] if path == client), None)
        return self._wait(answer, timeout, f"{client} gave no answer")

    def held_by(self, app_id):
        """The reasons of `app_id`'s holds on the session's logout."""
        with self._changed:  # reentrant: also from within _wait
            return [r for a, r, flags, _ in self.inhibitors.values() if a == app_id and flags & INHIBIT_LOGOUT]

    def wait_until_released(self, app_id, timeout=15):
        self._wait(lambda: not self.held_by(app_id), timeout, f"{app_id} still holds the session's end")

    def response_count(self):
        with self._changed:
            return len(self.responses)

    def send(self, client, signal, flags=None):
        """Emits one of the client's signals, as the session manager does."""
        self._bus.emit_signal(None, client, CLIENT_INTERFACE, signal,
                              None if flags is None else GLib.Variant("(u)", (flags,)))
