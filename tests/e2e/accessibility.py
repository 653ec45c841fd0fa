"""Reading the program's windows as a screen reader does, over the accessibility bus.

GTK's message-box labels cannot be selected and the machines have no OCR, so the
texts of menus and message boxes are read from their accessible objects. A small
D-Bus client (method calls only) is enough for that.
"""

import os
import socket
import struct
import time

from harness import BrikoltCase, wait_until

# --------------------------------------------------------------------------
# A small D-Bus client (method calls only), enough for AT-SPI.

_FIXED = {"y": ("B", 1), "b": ("I", 4), "n": ("h", 2), "q": ("H", 2), "i": ("i", 4), "u": ("I", 4),
          "x": ("q", 8), "t": ("Q", 8), "d": ("d", 8), "h": ("I", 4)}
_ALIGN = {"s": 4, "o": 4, "g": 1, "a": 4, "(": 8, "{": 8, "v": 1}


def _padding(n, a):
    return (a - n % a) % a


def _type_end(sig, i):
    c = sig[i]
    if c == "a":
        return _type_end(sig, i + 1)
    if c in "({":
        close, i = (")" if c == "(" else "}"), i + 1
        while sig[i] != close:
            i = _type_end(sig, i)
    return i + 1


def _types(sig):
    """The complete types of a signature, e.g. "sa(so)" -> ["s", "a(so)"]."""
    out, i = [], 0
    while i < len(sig):
        j = _type_end(sig, i)
        out.append(sig[i:j])
        i = j
    return out


def _alignment(t):
    return _FIXED[t[0]][1] if t[0] in _FIXED else _ALIGN[t[0]]


class _Writer:
    def __init__(self):
        self.buf = bytearray()

    def pad(self, a):
        self.buf += b"\0" * _padding(len(self.buf), a)

    def put(self, t, v):
        c = t[0]
        if c in _FIXED:
            fmt, a = _FIXED[c]
            self.pad(a)
            self.buf += struct.pack("<" + fmt, v)
        elif c in "so":
            b = v.encode()
            self.pad(4)
            self.buf += struct.pack("<I", len(b)) + b + b"\0"
        elif c == "g":
            b = v.encode()
            self.buf += bytes([len(b)]) + b + b"\0"
        elif c == "v":
            self.put("g", v[0])
            self.put(v[0], v[1])
        elif c in "({":
            self.pad(8)
            for sub, item in zip(_types(t[1:-1]), v):
                self.put(sub, item)
        elif c == "a":
            self.pad(4)
            at = len(self.buf)
            self.buf += b"\0\0\0\0"
            self.pad(_alignment(t[1:]))
            first = len(self.buf)
            for item in (v.items() if t[1] == "{" else v):
                self.put(t[1:], item)
            struct.pack_into("<I", self.buf, at, len(self.buf) - first)
        else:
            raise ValueError(f"cannot write D-Bus type {t!r}")


class _Reader:
    def __init__(self, data, pos):
        self.data, self.pos = data, pos

    def pad(self, a):
        self.pos += _padding(self.pos, a)

    def get(self, t):
        c = t[0]
        if c in _FIXED:
            fmt, a = _FIXED[c]
            self.pad(a)
            v = struct.unpack_from("<" + fmt, self.data, self.pos)[0]
            self.pos += a
            return bool(v) if c == "b" else v
        if c in "so":
            self.pad(4)
            n = struct.unpack_from("<I", self.data, self.pos)[0]
            v = self.data[self.pos + 4:self.pos + 4 + n].decode("utf-8", "replace")
            self.pos += 5 + n
            return v
        if c == "g":
            n = self.data[self.pos]
            v = self.data[self.pos + 1:self.pos + 1 + n].decode()
            self.pos += 2 + n
            return v
        if c == "v":
            return self.get(self.get("g"))
        if c in "({":
            self.pad(8)
            return tuple(self.get(sub) for sub in _types(t[1:-1]))
        if c == "a":
            self.pad(4)
            n = struct.unpack_from("<I", self.data, self.pos)[0]
            self.pos += 4
            self.pad(_alignment(t[1:]))
            end, out = self.pos + n, []
            while self.pos < end:
                out.append(self.get(t[1:]))
            return dict(out) if t[1] == "{" else out
        raise ValueError(f"cannot read D-Bus type {t!r}")


class DBusError(RuntimeError):
    pass


class DBusConnection:
    """A blocking connection to a bus on a unix socket."""

    def __init__(self, address, timeout=10):
        path = None
        for part in address.split(";"):
            kind, _, rest = part.partition(":")
            opts = dict(kv.split("=", 1) for kv in rest.split(",") if "=" in kv)
            if kind == "unix" and "path" in opts:
                path = opts["path"]
            elif kind == "unix" and "abstract" in opts:
                path = "\0" + opts["abstract"]
            if path:
                break
        if not path:
            raise DBusError(f"no unix socket in {address!r}")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(path)
        self.sock.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
        reply = b""
        while not reply.endswith(b"\r\n"):
            chunk = self.sock.recv(256)
            if not chunk:
                raise DBusError("the bus closed during authentication")
            reply += chunk
        if not reply.startswith(b"OK"):
            raise DBusError(f"the bus refused authentication: {reply!r}")
        self.sock.sendall(b"BEGIN\r\n")
        self.serial = 0
        self.buf = b""
        self.bus("Hello")

    def _take(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise DBusError("the bus closed the connection")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def call(self, dest, path, iface, member, sig="", *args):
        self.serial += 1
        body = _Writer()
        for t, v in zip(_types(sig), args):
            body.put(t, v)
        fields = [(1, ("o", path)), (2, ("s", iface)), (3, ("s", member)), (6, ("s", dest))]
        if sig:
            fields.append((8, ("g", sig)))
        msg = _Writer()
        msg.buf += struct.pack("<cBBBII", b"l", 1, 0, 1, len(body.buf), self.serial)
        msg.put("a(yv)", fields)
        msg.pad(8)
        self.sock.sendall(bytes(msg.buf) + bytes(body.buf))
        while True:  # signals and stray messages are skipped
            fixed = self._take(16)
            kind = fixed[1]
            body_len, _, fields_len = struct.unpack_from("<III", fixed, 4)
            data = fixed + self._take(fields_len + _padding(16 + fields_len, 8) + body_len)
            head = dict(_Reader(data, 12).get("a(yv)"))
            if kind not in (2, 3) or head.get(5) != self.serial:
                continue
            r = _Reader(data, 16 + fields_len + _padding(16 + fields_len, 8))
            values = [r.get(t) for t in _types(head.get(8, ""))]
            if kind == 3:
                raise DBusError(f"{head.get(4)}: {values[0] if values else ''}")
            return values[0] if len(values) == 1 else values

    def bus(self, member, sig="", *args):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", member, sig, *args)

    def close(self):
        self.sock.close()


# --------------------------------------------------------------------------
# AT-SPI: a program's windows as a tree of accessible objects.

# The AT-SPI state numbers the tests look at.
_STATES = {4: "checked", 8: "enabled", 16: "modal", 24: "sensitive", 25: "showing", 30: "visible", 39: "default"}


class Accessible:
    """A snapshot of one accessible object and its subtree."""

    def __init__(self, role, name, states, keybinding, extents, children):
        self.role, self.name, self.states = role, name, states
        self.keybinding, self.extents, self.children = keybinding, extents, children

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


class AccessibilityBus:
    """The session's accessibility bus. Programs show up on it only when started
    with the bridge on (see AccessibleCase.start_readable)."""

    ROOT = "/org/a11y/atspi/accessible/root"
    ACCESSIBLE = "org.a11y.atspi.Accessible"

    def __init__(self, session):
        session_bus = DBusConnection(session.bus_address)
        try:
            address = session_bus.call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")
        finally:
            session_bus.close()
        self.conn = DBusConnection(address)
        self._names = {}

    def close(self):
        self.conn.close()

    def _bus_name(self, pid):
        if pid not in self._names:
            for name in self.conn.bus("ListNames"):
                if name.startswith(":") and name not in self._names.values():
                    try:
                        if self.conn.bus("GetConnectionUnixProcessID", "s", name) == pid:
                            self._names[pid] = name
                            break
                    except DBusError:
                        continue
        return self._names.get(pid)

    def application(self, pid, timeout=20):
        """The program's tree: its top-level windows are the root's children."""
        name = wait_until(lambda: self._bus_name(pid), timeout, 0.2, f"process {pid} is not on the accessibility bus")
        return self._snapshot(name, self.ROOT, 0)

    def _snapshot(self, bus, path, depth):
        def call(iface, member, sig="", *args):
            return self.conn.call(bus, path, iface, member, sig, *args)

        role = call(self.ACCESSIBLE, "GetRoleName")
        name = call("org.freedesktop.DBus.Properties", "Get", "ss", self.ACCESSIBLE, "Name")
        bits = sum(w << (32 * i) for i, w in enumerate(call(self.ACCESSIBLE, "GetState")))
        states = frozenset(label for n, label in _STATES.items() if bits >> n & 1)
        interfaces = call(self.ACCESSIBLE, "GetInterfaces")
        keybinding = extents = None
        if "org.a11y.atspi.Action" in interfaces:
            actions = call("org.a11y.atspi.Action", "GetActions")
            # "mnemonic;sequence;shortcut"; GTK spells Control as <Primary>
            keybinding = actions[0][2].split(";")[-1] if actions else ""
        if "org.a11y.atspi.Component" in interfaces:
            extents = tuple(call("org.a11y.atspi.Component", "GetExtents", "u", 0))  # screen coordinates
        children = []
        if depth < 16:
            for child_bus, child_path in call(self.ACCESSIBLE, "GetChildren"):
                if child_bus == bus:  # the page's content belongs to the web process
                    children.append(self._snapshot(bus, child_path, depth + 1))
        return Accessible(role, name, states, keybinding, extents, children)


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
        return wait_until(lambda: (self.boxes(program) or [None])[0], timeout, 0.2,
                          f"no message box of {program.name} within {timeout} s")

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
