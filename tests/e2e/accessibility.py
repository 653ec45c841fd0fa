"""Reading the program's windows as a screen reader does, over the accessibility bus.

GTK's message-box labels cannot be selected and the machines have no OCR, so the
texts of menus and message boxes are read from their accessible objects, through
the AT-SPI client library (GObject introspection's Atspi) and GIO's D-Bus client.

Atspi keeps one connection to one accessibility bus per process, so a test process
reads one headless session's programs; harness.shared_session() is that session.
"""

import os
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

from harness import BrikoltCase, HarnessError, wait_until  # noqa: E402


class DBusError(RuntimeError):
    pass


class DBusConnection:
    """A blocking connection to a bus, for plain method calls.

    Deprecated: use Gio.DBusConnection directly; this keeps older callers working.
    """

    def __init__(self, address, timeout=10):
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        try:
            self.conn = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        except GLib.Error as e:
            raise DBusError(f"cannot connect to {address!r}: {e.message}") from e
        self.timeout_ms = int(timeout * 1000)

    def call(self, dest, path, iface, member, sig="", *args):
        params = GLib.Variant(f"({sig})", tuple(args)) if sig else None
        try:
            reply = self.conn.call_sync(dest, path, iface, member, params, None, Gio.DBusCallFlags.NONE,
                                        self.timeout_ms, None)
        except GLib.Error as e:
            raise DBusError(e.message) from e
        values = reply.unpack() if reply is not None else ()
        return values[0] if len(values) == 1 else list(values)

    def bus(self, member, sig="", *args):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", member, sig, *args)

    def close(self):
        self.conn.close_sync(None)


# --------------------------------------------------------------------------
# AT-SPI: a program's windows as a tree of accessible objects.


def _state_names(state_set):
    names = set()
    for state in state_set.get_states():
        nick = state.value_nick
        names.add(nick)
        if nick.startswith("is-"):  # "is-default" is the default button
            names.add(nick[3:])
    return frozenset(names)


class Accessible:
    """A snapshot of one accessible object and its subtree."""

    def __init__(self, role, name, states, keybinding, extents, children, value=None):
        self.role, self.name, self.states = role, name, states
        self.keybinding, self.extents, self.children = keybinding, extents, children
        self.value = value  # the current value of a progress bar, slider and the like

    @classmethod
    def of(cls, obj, depth=0):
        """Snapshot of an Atspi object; children that another process serves (the page's content,
        which belongs to the web process) are left out."""
        keybinding = access_key = extents = value = None
        interfaces = obj.get_interfaces()
        if "Value" in interfaces:
            value = obj.get_current_value()
        if "Action" in interfaces:
            # "mnemonic;sequence;shortcut"; GTK spells Control as <Primary>
            # None from an object on its way out.
            binding = (obj.get_key_binding(0) or "") if obj.get_n_actions() else ""
            keybinding = binding.split(";")[-1]
            access_key = binding.split(";")[0]
        if "Component" in interfaces:
            r = obj.get_extents(Atspi.CoordType.SCREEN)
            extents = (r.x, r.y, r.width, r.height)
        children = []
        if depth < 16:
            for i in range(obj.get_child_count()):
                child = obj.get_child_at_index(i)
                if child is not None and child.app is not None and child.app.bus_name == obj.app.bus_name:
                    children.append(cls.of(child, depth + 1))
        snapshot = cls(obj.get_role_name(), obj.get_name() or "", _state_names(obj.get_state_set()), keybinding,
                       extents, children, value)
        snapshot.live = obj
        snapshot.access_key = access_key  # the mnemonic, e.g. "<Alt>z" on the menu bar
        return snapshot

    def grab_focus(self):
        """Keyboard focus to the object itself, as a screen reader moves it."""
        return self.live.get_component_iface().grab_focus()

    def walk(self):
        yield self
        for c in self.children:
            yield from c.walk()

    def find_all(self, role=None, name=None):
        return [a for a in self.walk() if (role is None or a.role == role) and (name is None or a.name == name)]

    def find(self, role=None, name=None):
        found = self.find_all(role, name)
        return found[0] if found else None

    def centre(self):
        x, y, w, h = self.extents
        return x + w // 2, y + h // 2

    def __repr__(self):
        return f"<{self.role} {self.name!r} {sorted(self.states)}>"


_connected = None  # the accessibility bus address Atspi is bound to in this process


def _bind(address):
    global _connected
    if _connected == address:
        return
    if _connected is not None:
        raise HarnessError("Atspi is bound to another session's accessibility bus in this process; "
                           "use harness.shared_session() for accessible scenarios")
    # Atspi reads the address once, at its first use.
    os.environ["AT_SPI_BUS_ADDRESS"] = address
    Atspi.init()
    _connected = address


class AccessibilityBus:
    """The session's accessibility bus. Programs show up on it only when started
    with the bridge on (see AccessibleCase.start_readable)."""

    def __init__(self, session):
        bus = DBusConnection(session.bus_address, timeout=20)
        try:
            address = bus.call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")
        finally:
            bus.close()
        _bind(address)
        self._apps = {}

    def close(self):
        self._apps.clear()

    @staticmethod
    def _pump():
        # Atspi learns of new applications and changes through signals on the main context.
        ctx = GLib.MainContext.default()
        while ctx.pending():
            ctx.iteration(False)

    def _find(self, pid):
        if pid in self._apps:
            return self._apps[pid]
        self._pump()
        desktop = Atspi.get_desktop(0)
        desktop.clear_cache()
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    self._apps[pid] = app
                    return app
            except GLib.Error:
                continue
        return None

    def application(self, pid, timeout=20):
        """The program's tree: its top-level windows are the root's children."""
        app = wait_until(lambda: self._find(pid), timeout, 0.2, f"process {pid} is not on the accessibility bus")
        # Read afresh: the cache follows the program's change signals only as far as the
        # main context has been run.
        self._pump()
        app.clear_cache()
        return Accessible.of(app)


def _page_objects(obj, depth=0):
    """Every object under obj, the page's content served by the web process included."""
    yield obj
    if depth >= 30:
        return
    for i in range(obj.get_child_count()):
        child = obj.get_child_at_index(i)
        if child is not None:
            yield from _page_objects(child, depth + 1)


def page_content(app):
    """(paragraph texts, names of the focused push buttons) of the pages a program shows,
    read as a screen reader reads them; app is AccessibilityBus.application()."""
    paragraphs, focused = [], []
    app.live.clear_cache()
    try:
        for obj in _page_objects(app.live):
            role = obj.get_role_name()
            if role == "paragraph" and "Text" in obj.get_interfaces():
                paragraphs.append(Atspi.Text.get_text(obj, 0, Atspi.Text.get_character_count(obj)))
            elif role == "push button" and obj.get_state_set().contains(Atspi.StateType.FOCUSED):
                focused.append(obj.get_name() or "")
    except GLib.Error:
        return [], []  # a page on its way out
    return paragraphs, focused


def box_texts(box):
    """(message, button labels, has an icon) of a message box's accessible tree."""
    labels = [a.name for a in box.find_all("label") if a.name]
    return ("\n".join(labels), [a.name for a in box.find_all("push button")], bool(box.find_all("icon")))


# --------------------------------------------------------------------------


class AccessibleCase(BrikoltCase):
    """Scenarios that read the program's windows through the accessibility bus."""

    _a11y = None

    @classmethod
    def accessibility(cls):
        if cls._a11y is None:
            cls._a11y = AccessibilityBus(cls.session)
            cls.addClassCleanup(cls._close_accessibility)
        return cls._a11y

    @classmethod
    def _close_accessibility(cls):
        cls._a11y.close()
        cls._a11y = None

    def start_readable(self, env=None, **kw):
        """start() with GTK's accessibility bridge on."""
        return self.start(env=dict(env or {}, NO_AT_BRIDGE=None), **kw)

    def boxes(self, program):
        """The program's message boxes as accessible trees ("alert" windows)."""
        return [w for w in self.accessibility().application(program.pid).children if w.role == "alert"]

    def wait_for_box(self, program, timeout=20):
        """The program's message box once it takes answers: a question's buttons take no
        clicks for a moment after it shows."""
        def answerable():
            box = (self.boxes(program) or [None])[0]
            if box is None:
                return None
            return box if all("sensitive" in b.states for b in box.find_all("push button")) else None

        return wait_until(answerable, timeout, 0.2, f"no message box of {program.name} within {timeout} s")

    def page_content(self, program):
        """page_content() of the program's windows."""
        return page_content(self.accessibility().application(program.pid))

    def wait_for_paragraph(self, program, words, timeout=20):
        """The first paragraph of the program's pages that holds words, once one does."""
        def found():
            return next((p for p in self.page_content(program)[0] if words in p), None)
        return wait_until(found, timeout, 0.3, f"no paragraph with {words!r} within {timeout} s")

    def menu_bar(self, program):
        frame = self.accessibility().application(program.pid).find("frame", "Brikolt")
        self.assertIsNotNone(frame, "no accessible main window")
        return frame.find("menu bar")

    def pick_with_keys(self, win, *keys):
        """F10 opens the menu bar on its first menu; the keys walk on from there."""
        self.session.key(win, "F10")
        time.sleep(0.3)
        self.session.x("xdotool", "key", "--delay", "200", *keys)

    def pick_with_mouse(self, program, menu, item):
        self.session.click(*self.menu_bar(program).find("menu", menu).centre())

        def shown():
            entry = self.menu_bar(program).find("menu item", item)
            return entry if entry is not None and "showing" in entry.states else None

        entry = wait_until(shown, 10, 0.1, f"{menu!r} did not open for a click")
        self.session.click(*entry.centre())
