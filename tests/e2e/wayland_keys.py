"""Keys typed into a Wayland compositor as a keyboard with the ordinary "us" layout.

A virtual keyboard (zwp_virtual_keyboard_v1, which sway offers) whose keymap is the one
libxkbcommon builds for "us" and whose key codes are the evdev codes of a real keyboard.
Tools that upload a keymap of their own (one code per symbol typed) reach the client
with the right key values but the wrong hardware codes, and GTK matches accelerators and
key bindings by hardware code: Ctrl+R or Escape would never act. Spoken on the wire
here, because Debian has no Python bindings for the protocol.

The keyboard is meant to stay for the compositor's whole run, as a real one does: while
none is there the seat has no keyboard, and a client that only gets one when a key is
already down sees that key in its enter event and never its press.
"""

import array
import ctypes
import ctypes.util
import mmap
import os
import socket
import struct
import time

EVDEV_OFFSET = 8  # xkb key codes are evdev codes plus 8
MODIFIER_KEYS = {"ctrl": ("Control_L", "Control"), "shift": ("Shift_L", "Shift"), "alt": ("Alt_L", "Mod1"),
                 "super": ("Super_L", "Mod4")}


class XkbKeymap:
    """The "us" keymap as text, and which evdev code and modifier bit a name stands for."""

    def __init__(self, layout="us"):
        lib = ctypes.CDLL(ctypes.util.find_library("xkbcommon") or "libxkbcommon.so.0")
        for name, res, args in (
                ("xkb_context_new", ctypes.c_void_p, [ctypes.c_int]),
                ("xkb_keymap_new_from_names", ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]),
                ("xkb_keymap_get_as_string", ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_int]),
                ("xkb_keymap_min_keycode", ctypes.c_uint32, [ctypes.c_void_p]),
                ("xkb_keymap_max_keycode", ctypes.c_uint32, [ctypes.c_void_p]),
                ("xkb_keymap_key_get_syms_by_level", ctypes.c_int,
                 [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32,
                  ctypes.POINTER(ctypes.POINTER(ctypes.c_uint32))]),
                ("xkb_keymap_mod_get_index", ctypes.c_uint32, [ctypes.c_void_p, ctypes.c_char_p]),
                ("xkb_keysym_from_name", ctypes.c_uint32, [ctypes.c_char_p, ctypes.c_int]),
                ("xkb_keymap_unref", None, [ctypes.c_void_p]),
                ("xkb_context_unref", None, [ctypes.c_void_p])):
            fn = getattr(lib, name)
            fn.restype, fn.argtypes = res, args
        libc = ctypes.CDLL(None)
        libc.free.argtypes = [ctypes.c_void_p]

        class RuleNames(ctypes.Structure):
            _fields_ = [(f, ctypes.c_char_p) for f in ("rules", "model", "layout", "variant", "options")]

        ctx = lib.xkb_context_new(0)
        names = RuleNames(b"evdev", b"pc105", layout.encode(), b"", b"")
        keymap = lib.xkb_keymap_new_from_names(ctx, ctypes.byref(names), 0)
        if not keymap:
            raise RuntimeError(f"libxkbcommon has no keymap for {layout!r}")
        try:
            text = lib.xkb_keymap_get_as_string(keymap, 1)
            self.text = ctypes.string_at(text)
            libc.free(text)
            self._codes = {}
            for code in range(lib.xkb_keymap_min_keycode(keymap), lib.xkb_keymap_max_keycode(keymap) + 1):
                syms = ctypes.POINTER(ctypes.c_uint32)()
                for i in range(lib.xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, ctypes.byref(syms))):
                    self._codes.setdefault(syms[i], code)  # the first key that makes it, as on a real keyboard
            self._mods = {m: lib.xkb_keymap_mod_get_index(keymap, xkb.encode())
                          for m, (_, xkb) in MODIFIER_KEYS.items()}
            self._sym = lambda name: lib.xkb_keysym_from_name(name.encode(), 0)
        finally:
            lib.xkb_keymap_unref(keymap)
            lib.xkb_context_unref(ctx)

    def evdev_code(self, name):
        """The evdev code of the key that types name at its first level ("r", "Escape", "F10")."""
        sym = self._sym(name)
        if sym == 0 or sym not in self._codes:
            raise ValueError(f"no key for {name!r} in the keymap")
        return self._codes[sym] - EVDEV_OFFSET

    def modifier_mask(self, modifier):
        return 1 << self._mods[modifier]


class Connection:
    """Just enough of the Wayland wire protocol for a virtual keyboard."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2  # 1 is wl_display
        self.buf = b""

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, args=b"", fds=()):
        msg = struct.pack("<II", obj, (8 + len(args)) << 16 | opcode) + args
        anc = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds))] if fds else []
        self.sock.sendmsg([msg], anc)

    def events(self):
        """(object, opcode, payload), as they come."""
        while True:
            while len(self.buf) >= 8:
                obj, word = struct.unpack_from("<II", self.buf)
                size = word >> 16
                if len(self.buf) < size:
                    break
                payload, self.buf = self.buf[8:size], self.buf[size:]
                yield obj, word & 0xFFFF, payload
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the compositor closed the connection")
            self.buf += chunk

    def roundtrip(self, on_event=lambda *e: None):
        """wl_display.sync, and every event before its answer."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))
        for obj, opcode, payload in self.events():
            if obj == callback:
                return
            if obj == 1 and opcode == 0:  # wl_display.error
                oid, code = struct.unpack_from("<II", payload)
                raise RuntimeError(f"protocol error {code} on object {oid}: {string(payload, 8)[0]}")
            on_event(obj, opcode, payload)


def string(payload, offset):
    """A wire string at offset: (text, offset after it)."""
    (n,) = struct.unpack_from("<I", payload, offset)
    text = payload[offset + 4:offset + 4 + n - 1].decode()
    return text, offset + 4 + (n + 3) // 4 * 4


def wire_string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


class VirtualKeyboard:
    def __init__(self, display_path, keymap):
        self.keymap = keymap
        self.conn = Connection(display_path)
        registry = self.conn.new_id()
        self.conn.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
        globals_ = {}

        def on_global(obj, opcode, payload):
            if obj == registry and opcode == 0:
                (name,) = struct.unpack_from("<I", payload)
                interface, off = string(payload, 4)
                globals_.setdefault(interface, (name, struct.unpack_from("<I", payload, off)[0]))
        self.conn.roundtrip(on_global)
        missing = {"wl_seat", "zwp_virtual_keyboard_manager_v1"} - globals_.keys()
        if missing:
            raise RuntimeError(f"the compositor offers no {', '.join(sorted(missing))}")

        def bind(interface):
            name, _ = globals_[interface]
            oid = self.conn.new_id()
            self.conn.send(registry, 0, struct.pack("<I", name) + wire_string(interface) + struct.pack("<II", 1, oid))
            return oid
        seat, manager = bind("wl_seat"), bind("zwp_virtual_keyboard_manager_v1")
        self.kb = self.conn.new_id()
        self.conn.send(manager, 0, struct.pack("<II", seat, self.kb))  # create_virtual_keyboard
        size = len(keymap.text) + 1
        fd = os.memfd_create("keymap")
        try:
            os.ftruncate(fd, size)
            with mmap.mmap(fd, size) as m:
                m.write(keymap.text + b"\0")
            self.conn.send(self.kb, 0, struct.pack("<II", 1, size), fds=[fd])  # keymap, XKB_V1
        finally:
            os.close(fd)
        self.conn.roundtrip()
        self.mods = 0

    def _key(self, code, pressed):
        self.conn.send(self.kb, 1, struct.pack("<III", int(time.monotonic() * 1000) & 0xFFFFFFFF, code, int(pressed)))

    def _modifiers(self):
        self.conn.send(self.kb, 2, struct.pack("<IIII", self.mods, 0, 0, 0))

    def chord(self, keys, hold=0.03):
        """One press of e.g. "ctrl+r", "Escape", "alt+Left": modifiers down, the key, modifiers up."""
        *mods, key = keys.split("+")
        for m in mods:
            self._key(self.keymap.evdev_code(MODIFIER_KEYS[m][0]), True)
            self.mods |= self.keymap.modifier_mask(m)
            self._modifiers()
        code = self.keymap.evdev_code(key)
        self._key(code, True)
        self.conn.roundtrip()
        time.sleep(hold)  # a finger's press, shorter than any repeat delay
        self._key(code, False)
        for m in reversed(mods):
            self._key(self.keymap.evdev_code(MODIFIER_KEYS[m][0]), False)
            self.mods &= ~self.keymap.modifier_mask(m)
            self._modifiers()
        self.conn.roundtrip()

    def close(self):
        self.conn.send(self.kb, 3)  # destroy
        self.conn.roundtrip()
        self.conn.sock.close()
