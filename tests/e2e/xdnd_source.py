"""Files dragged onto a window as a file manager drags them, spoken in the XDND protocol.

A drag source made with a toolkit and moved by xdotool never reached the web view
under Xvfb: the toolkit's own pointer grab and timing decide, not the test. Here the
test is the source: it owns XdndSelection with a window of its own, finds the
XdndAware window under a point, and exchanges the protocol's client messages with it
(Enter with the offered types, Position, Status, Drop or Leave, Finished), answering the
target's requests for the data on the way. The target may ask for the data while the
pointer only moves over it (the web view does, to tell the page what is dragged).

The types offered tell the target who drags: by default those of GNOME's file manager;
a test names others to drag as a browser or another program does.
"""

import select
import time
import urllib.parse

from Xlib import X, Xatom
from Xlib import display as xdisplay
from Xlib.protocol import event as xevent

XDND_VERSION = 5
URI_LIST = "text/uri-list"
FILE_MANAGER = (URI_LIST, "x-special/gnome-icon-list", "UTF8_STRING")
# Types whose data is the list as text; any other offered type is refused when asked for.
AS_TEXT = ("text/plain", "text/plain;charset=utf-8", "UTF8_STRING", "_NETSCAPE_URL", "text/x-moz-url")


class DragError(RuntimeError):
    pass


def uri_list(paths):
    """text/uri-list of local files: file URIs, percent-encoded UTF-8, CRLF after each."""
    return "".join("file://" + urllib.parse.quote(p) + "\r\n" for p in paths).encode("ascii")


class XdndSource:
    """One drag source on an X display; use as a context manager, drag() once or more."""

    def __init__(self, display_name):
        self.d = xdisplay.Display(display_name)
        self.root = self.d.screen().root
        self.atoms = {}
        self.win = self.root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent, X.InputOutput,
                                           event_mask=X.PropertyChangeMask)
        self.win.set_wm_name("xdnd-source")
        self.d.flush()
        self.log = []  # what happened, for a failure's message
        self.offered = [URI_LIST]

    def close(self):
        self.win.destroy()
        self.d.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def atom(self, name):
        if name not in self.atoms:
            self.atoms[name] = self.d.intern_atom(name)
        return self.atoms[name]

    def _server_time(self):
        # A timestamp of the server's clock, from a property change of our own.
        self.win.change_property(self.atom("_XDND_TIME"), Xatom.STRING, 8, b"t")
        self.d.flush()
        return self._wait(lambda e: e.type == X.PropertyNotify and e.atom == self.atom("_XDND_TIME"), 5).time

    def target_at(self, x, y):
        """(window, version) of the XdndAware window under root point (x, y), or (None, None)."""
        aware = self.atom("XdndAware")
        win = self.root
        while True:
            if win != self.root:
                prop = win.get_full_property(aware, Xatom.ATOM)
                if prop is not None and len(prop.value):
                    return win, int(prop.value[0])
            child = win.translate_coords(self.root, x, y).child
            if not child:
                return None, None
            win = child

    def _send(self, target, name, data):
        data = (list(data) + [0] * 5)[:5]
        ev = xevent.ClientMessage(window=target, client_type=self.atom(name), data=(32, data))
        target.send_event(ev, event_mask=0)
        self.d.flush()

    def _answer(self, e, payload):
        """Serves a SelectionRequest for XdndSelection: the URI list, as text where the type is
        text, or a refusal for types not offered or not text."""
        prop = e.property or e.target
        name = self.d.get_atom_name(e.target)
        if e.target == self.atom(URI_LIST):
            e.requestor.change_property(prop, e.target, 8, payload)
        elif name in self.offered and name in AS_TEXT:
            e.requestor.change_property(prop, e.target, 8, payload.replace(b"\r\n", b"\n").strip())
        elif e.target == self.atom("TARGETS"):
            e.requestor.change_property(prop, Xatom.ATOM, 32, [self.atom(t) for t in self.offered] + [e.target])
        else:
            prop = X.NONE
        self.log.append(f"data asked as {self.d.get_atom_name(e.target)}{'' if prop else ' (refused)'}")
        e.requestor.send_event(xevent.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                      target=e.target, property=prop), event_mask=0)
        self.d.flush()

    def _wait(self, match, timeout, payload=None):
        """The next event that match() accepts, serving data requests meanwhile; None after timeout."""
        deadline = time.monotonic() + timeout
        while True:
            while self.d.pending_events():
                e = self.d.next_event()
                if e.type == X.SelectionRequest and payload is not None:
                    self._answer(e, payload)
                elif match(e):
                    return e
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.d.fileno()], [], [], min(left, 0.1))

    def _client_message(self, name):
        kind = self.atom(name)
        return lambda e: e.type == X.ClientMessage and e.client_type == kind

    def drag(self, paths, points, timeout=10, offered=FILE_MANAGER):
        """Drags files through root points, the last one where they are let go, offering the
        types `offered` (text/uri-list among them).

        A target that accepts at the last point gets the drop, as from a file manager;
        one that does not gets a leave. Returns what the target said:
        {"accepted": bool at the last point, "finished": bool or None (no drop), "log": [...]}.
        """
        payload = uri_list(paths)
        x, y = points[-1]
        target, version = self.target_at(x, y)
        if target is None:
            raise DragError(f"no XdndAware window at {x},{y}")
        version = min(version, XDND_VERSION)
        t = self._server_time()
        self.win.set_selection_owner(self.atom("XdndSelection"), t)
        if self.d.get_selection_owner(self.atom("XdndSelection")) != self.win:
            raise DragError("could not own XdndSelection")
        src = self.win.id
        self.offered = list(offered)
        types = [self.atom(t) for t in self.offered]
        # More than three types are listed in a property of the source; bit 0 says so.
        more = len(types) > 3
        if more:
            self.win.change_property(self.atom("XdndTypeList"), Xatom.ATOM, 32, types)
            self.d.flush()
        self._send(target, "XdndEnter", [src, (version << 24) | int(more)] + (types[:3] if not more else []))
        self.log.append(f"enter {target.id:#x} version {version}")
        status = None
        for px, py in points:
            t += 20
            self._send(target, "XdndPosition", [src, 0, (px << 16) | py, t, self.atom("XdndActionCopy")])
            status = self._wait(self._client_message("XdndStatus"), timeout, payload)
            if status is None:
                raise DragError(f"no XdndStatus for the position {px},{py}; {self.log}")
            accepted = bool(status.data[1][1] & 1)
            self.log.append(f"status at {px},{py}: {'accepted' if accepted else 'refused'}, "
                            f"action {self.d.get_atom_name(status.data[1][4]) if status.data[1][4] else None}")
        # A target may send more than one status for the last position (the page answers
        # later than the toolkit); the latest one counts.
        late = self._wait(self._client_message("XdndStatus"), 0.5, payload)
        while late is not None:
            status = late
            self.log.append(f"status again: {'accepted' if status.data[1][1] & 1 else 'refused'}")
            late = self._wait(self._client_message("XdndStatus"), 0.3, payload)
        accepted = bool(status.data[1][1] & 1)
        if not accepted:
            self._send(target, "XdndLeave", [src])
            self.log.append("leave")
            return {"accepted": False, "finished": None, "log": self.log}
        self._send(target, "XdndDrop", [src, 0, t + 20])
        self.log.append("drop")
        finished = self._wait(self._client_message("XdndFinished"), timeout, payload)
        if finished is None:
            raise DragError(f"no XdndFinished after the drop; {self.log}")
        ok = bool(finished.data[1][1] & 1) if version >= 5 else True
        self.log.append(f"finished: {'accepted' if ok else 'refused'}")
        return {"accepted": True, "finished": ok, "log": self.log}
