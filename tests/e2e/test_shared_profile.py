"""Copies of the program on one profile: one shared store, so nothing one window stores is lost by another.

A later start on the same display opens its window in the first copy's process (over a socket in the
private profile folder) and its own process ends with that window. A copy on another display or login
session, or one that finds a meeting point that is not the user's own, works on a store in memory
seeded with the profile's cookies and leaves the profile to the copy that holds it. Nothing on the
session bus can ask for a window.
"""

import ast
import fcntl
import hashlib
import json
import os
import select
import signal
import socket
import subprocess
import tempfile
import xml.etree.ElementTree as ET

import pytest
from Xlib import X
from Xlib import display as xdisplay
from Xlib import error as xerror

import harness
from harness import header, wait_until

FALLBACK_LINE = "nic z\u00a0něj se do profilu neuloží"


@pytest.fixture
def store_page(standin):
    """The stand-in, with every start handed over to the page that stores an item and a cookie per load."""
    standin.set(login_redirect="/uloziste")
    return standin


def cookie_names(entry):
    return {part.split("=", 1)[0].strip() for part in (header(entry, "Cookie") or "").split(";") if part.strip()}


def next_load(standin, after, timeout=40):
    """The store page's first load after seq `after`, once it has stored its item:
    (load id, items it found, cookie names its request carried)."""
    stored = wait_until(lambda: (standin.reports("stored", after) or [None])[0], timeout, 0.2,
                        f"no load of the store page stored its item within {timeout} s")
    load = stored["load"]
    items = next(r["value"] for r in standin.reports("items", after) if r["load"] == load)
    request = standin.requests("/uloziste", after)[0]
    return load, set(filter(None, items.split(","))), cookie_names(request)


def windows_of(session, pid):
    return set(session.windows_named("Brikolt", pid, dialogs=False))


def close_window(session, win):
    """Closes one window as a user does (Alt+F4) and waits until it has gone."""
    session.activate(win)
    session.x("xdotool", "key", "alt+F4")
    wait_until(lambda: not session.is_mapped(win), 15, 0.1, f"window {win:#x} did not close")


def reload(session, win, standin):
    after = standin.last_seq()
    session.key(win, "ctrl+r")
    return next_load(standin, after)


def item(load):
    return "polozka-" + load


def cookie(load):
    return "susenka-" + load


@pytest.mark.parametrize("closed_first", ["first", "later"])
def test_two_copies_share_one_store_and_each_ends_with_its_window(session, store_page, start, closed_first):
    standin = store_page
    first = start()
    first_win = first.window()
    a1, _, _ = next_load(standin, 0)

    after = standin.last_seq()
    later = start()
    # The later start's window opens in the first copy's process, which owns the profile.
    later_win = wait_until(lambda: next(iter(windows_of(session, first.pid) - {first_win}), None), 40, 0.2,
                           "the later start's window did not open")
    b1, items, cookies = next_load(standin, after)
    assert item(a1) in items, "local storage is not shared live"
    assert cookie(a1) in cookies, "the first window's cookie did not reach the later one's request"

    a2, items, cookies = reload(session, first_win, standin)
    assert {item(a1), item(b1)} <= items
    assert cookie(b1) in cookies, "a cookie set in the later window did not reach the first one's next request"
    b2, items, cookies = reload(session, later_win, standin)
    assert {item(a1), item(b1), item(a2)} <= items
    assert {cookie(a1), cookie(b1), cookie(a2)} <= cookies

    if closed_first == "first":
        close_window(session, first_win)
        # The first copy's process stays for the window it shows for the later start.
        reload(session, later_win, standin)
        assert first.running() and later.running()
        close_window(session, later_win)
        assert later.wait(15) == 0
        assert first.wait(15) == 0
    else:
        close_window(session, later_win)
        assert later.wait(15) == 0
        reload(session, first_win, standin)
        assert first.running()
        close_window(session, first_win)
        assert first.wait(15) == 0
    for p in (first, later):
        assert FALLBACK_LINE not in p.stderr_text()

    after = standin.last_seq()
    nxt = start()
    _, items, cookies = next_load(standin, after)
    loads = (a1, b1, a2, b2)
    assert {item(x) for x in loads} <= items, "an item stored by one of the copies was lost"
    assert {cookie(x) for x in loads} <= cookies, "a cookie set by one of the copies was lost"
    assert nxt.close() == 0


def test_a_box_of_one_window_leaves_the_other_usable(session, store_page, start):
    standin = store_page
    standin.set(version_body=json.dumps({"version": "99.0.0"}))
    first = start()
    first_win = first.window()
    session.find_dialog("Nová verze", first_win, timeout=30)
    # The later window has no question of its own to answer.
    standin.set(version_body=json.dumps({"version": harness.expected_version()}))

    after = standin.last_seq()
    start()
    later_win = wait_until(lambda: next(iter(windows_of(session, first.pid) - {first_win}), None), 40, 0.2,
                           "the later start's window did not open")
    next_load(standin, after)
    # The first window's update question is modal to it alone.
    reload(session, later_win, standin)


def profile_dir(home, brikolt):
    return os.path.join(home["XDG_DATA_HOME"], os.path.basename(brikolt))


def meeting_path(home, brikolt):
    return os.path.join(profile_dir(home, brikolt), "meeting")


def windows_on(display, pid):
    """The program's mapped windows named Brikolt on an X display of its own (no window manager)."""
    xd = xdisplay.Display(display)
    try:
        found, todo = [], [xd.screen().root]
        pid_atom = xd.intern_atom("_NET_WM_PID")
        while todo:
            try:
                kids = todo.pop(0).query_tree().children
            except xerror.XError:
                continue
            todo.extend(kids)
            for w in kids:
                try:
                    owner = w.get_full_property(pid_atom, X.AnyPropertyType)
                    if owner and owner.value[0] == pid and w.get_wm_name() == "Brikolt" \
                            and w.get_attributes().map_state == X.IsViewable:
                        found.append(w.id)
                except xerror.XError:
                    continue
        return found
    finally:
        xd.close()


def leaves_profile_to_the_first(standin, first, later, a1, b1, start):
    """`later` ran on a store of its own: one line says so, and nothing of it reached the profile."""
    lines = [line for line in later.stderr_text().splitlines() if FALLBACK_LINE in line]
    assert len(lines) == 1, later.stderr_text()
    if later.env["DISPLAY"] == first.env["DISPLAY"]:
        assert later.close() == 0
    else:
        # No window manager there to close it the user's way.
        later.stop()
    assert first.close() == 0
    after = standin.last_seq()
    nxt = start()
    _, items, cookies = next_load(standin, after)
    assert item(a1) in items and item(b1) not in items
    assert cookie(a1) in cookies and cookie(b1) not in cookies
    assert nxt.close() == 0


@pytest.mark.parametrize("apart", ["another display", "another login session"])
def test_a_copy_of_another_display_or_session_gets_its_own_window_there(session, store_page, start, apart):
    standin = store_page
    first_env, later_env = {}, {}
    if apart == "another display":
        later_env["DISPLAY"] = session.other_display()
    else:
        first_env["XDG_SESSION_ID"], later_env["XDG_SESSION_ID"] = "e2e-1", "e2e-2"
    first = start(env=first_env)
    first_win = first.window()
    a1, _, _ = next_load(standin, 0)

    after = standin.last_seq()
    later = start(env=later_env)
    if apart == "another display":
        wait_until(lambda: windows_on(later_env["DISPLAY"], later.pid), 40, 0.2,
                   "the later start's window did not open on its own display")
        assert not session.windows_named("Brikolt", later.pid, dialogs=False)
    else:
        later.window(timeout=40)
    b1, items, cookies = next_load(standin, after)
    # Logged in as in the profile, on a store of its own.
    assert cookie(a1) in cookies
    assert item(a1) not in items
    assert windows_of(session, first.pid) == {first_win}
    leaves_profile_to_the_first(standin, first, later, a1, b1, start)


class Planted:
    """What the test puts at the meeting point's place: something that listens there, or not."""

    def __init__(self, path, mode=0o600, owner=None, listener_user=None, regular=False):
        self.path = path
        self.server = None
        self.helper = None
        if os.path.lexists(path):
            os.unlink(path)
        if regular:
            with open(path, "w") as f:
                f.write("open\n")
        elif listener_user:
            self._listen_as(listener_user)
        else:
            self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.server.bind(path)
            self.server.listen(4)
        if not regular:
            os.chmod(path, mode)
        if owner is not None:
            os.lchown(path, owner, owner)

    def _listen_as(self, user):
        # Made where that user may, then moved into place and given to us: only its listener is not ours.
        self.room = tempfile.mkdtemp(prefix="brikolt-planted-")
        os.chmod(self.room, 0o777)
        made = os.path.join(self.room, "meeting")
        script = ("import socket, sys\n"
                  "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM); s.bind(sys.argv[1]); s.listen(4)\n"
                  "print('ready', flush=True)\n"
                  "c, _ = s.accept(); data = b''\n"
                  "while True:\n"
                  "    chunk = c.recv(4096)\n"
                  "    if not chunk: break\n"
                  "    data += chunk\n"
                  "print('got', len(data), flush=True)\n")
        self.helper = subprocess.Popen(
            ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", harness.PYTHON, "-c", script, made],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, preexec_fn=harness._die_with_parent)
        self.lines = harness._LineReader(self.helper.stdout)
        assert self.lines.line(15).strip() == "ready"
        os.rename(made, self.path)
        os.lchown(self.path, os.geteuid(), os.getegid())

    def heard(self):
        """What a start sent: None when no one connected."""
        if self.helper:
            line = self.lines.line(15).strip()
            return int(line.split()[1])
        if not self.server or not select.select([self.server], [], [], 0)[0]:
            return None
        conn, _ = self.server.accept()
        conn.settimeout(15)
        with conn:
            return len(conn.recv(4096))

    def close(self):
        if self.server:
            self.server.close()
        if self.helper:
            harness.stop_pids([self.helper.pid], self.helper)
            os.rmdir(self.room) if not os.listdir(self.room) else None


@pytest.mark.parametrize("plant, heard", [
    ({"regular": True}, None),
    ({"mode": 0o666}, None),
    ({"owner": 65534}, None),
    # It connects before it can know who listens, and then says nothing.
    ({"listener_user": 65534}, 0),
], ids=["a regular file", "a socket others may write", "a socket of another user", "another user's listener"])
def test_a_meeting_point_not_the_users_own_is_never_used(session, store_page, start, home, brikolt, plant, heard):
    standin = store_page
    first = start()
    first_win = first.window()
    a1, _, _ = next_load(standin, 0)
    assert os.stat(meeting_path(home, brikolt)).st_mode & 0o777 == 0o600

    planted = Planted(meeting_path(home, brikolt), **plant)
    try:
        after = standin.last_seq()
        later = start()
        later.window(timeout=40)
        b1, _, _ = next_load(standin, after)
        assert planted.heard() == heard
    finally:
        planted.close()
    assert windows_of(session, first.pid) == {first_win}
    leaves_profile_to_the_first(standin, first, later, a1, b1, start)


def test_a_profile_folder_of_another_user_is_never_met_at(session, store_page, start, home, brikolt):
    folder = profile_dir(home, brikolt)
    os.makedirs(folder, mode=0o700)
    planted = Planted(meeting_path(home, brikolt))
    os.chown(folder, 65534, 65534)
    try:
        alone = start()
        alone.window(timeout=40)
        next_load(store_page, 0)
        assert planted.heard() is None
    finally:
        planted.close()
    assert "this run keeps nothing" in alone.stderr_text()
    assert alone.close() == 0


def test_the_first_copy_refuses_another_users_process(session, store_page, start, home, brikolt):
    first = start()
    first_win = first.window()
    next_load(store_page, 0)
    path = meeting_path(home, brikolt)
    # Opened up for the test only (the folder and socket keep other users out by themselves), and
    # reached through a descriptor of the folder, past the session's own private folders.
    os.chmod(profile_dir(home, brikolt), 0o711)
    os.chmod(path, 0o666)
    folder = os.open(profile_dir(home, brikolt), os.O_RDONLY | os.O_DIRECTORY)
    script = ("import socket, sys\n"
              "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM); s.connect(sys.argv[1])\n"
              "s.settimeout(30)\n"
              "try:\n"
              "    s.sendall(sys.argv[2].encode())\n"
              "    print(repr(s.recv(4096)), flush=True)\n"
              "except (BrokenPipeError, ConnectionResetError):\n"
              "    print(repr(b''), flush=True)\n")
    request = f"open\nx11:{session.display}\n\n{store_page.url}\n"
    try:
        result = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", harness.PYTHON, "-c",
                                 script, f"/proc/self/fd/{folder}/meeting", request], pass_fds=(folder,),
                                capture_output=True, text=True, timeout=40)
    finally:
        os.close(folder)
        os.chmod(path, 0o600)
        os.chmod(profile_dir(home, brikolt), 0o700)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "b''", "another user's process got an answer"
    assert windows_of(session, first.pid) == {first_win}
    assert first.close() == 0


def test_no_window_is_asked_for_on_the_session_bus(session, store_page, start, home, brikolt):
    """A process that took the name copies once met by first no longer swallows starts, and no
    object of the program's on the bus has a method that opens a window."""
    old_name = "cz.divuz.Brikolt.Profile.p" + hashlib.sha256(profile_dir(home, brikolt).encode()).hexdigest()[:32]
    squatter = subprocess.Popen(
        [harness.PYTHON, "-c",
         "import sys\nfrom gi.repository import Gio, GLib\n"
         "Gio.bus_own_name(Gio.BusType.SESSION, sys.argv[1], Gio.BusNameOwnerFlags.DO_NOT_QUEUE, None,"
         " lambda *a: print('owned', flush=True), lambda *a: print('lost', flush=True))\n"
         "GLib.MainLoop().run()\n", old_name],
        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, env=session.env, preexec_fn=harness._die_with_parent)
    try:
        assert harness._LineReader(squatter.stdout).line(15).strip() == "owned"
        program = start()
        program.window(timeout=40)
        next_load(store_page, 0)

        processes = {program.pid, *harness.descendants(program.pid)}
        names = bus_call(session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames")
        ours = [name for name in names
                if bus_call(session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.GetConnectionUnixProcessID", name) in processes]
        # Often none at all; whatever there is offers nothing of ours.
        for name in ours:
            interfaces = introspect_all(session, name)
            assert not [i for i in interfaces if not i.startswith("org.freedesktop.DBus.")], (name, interfaces)
        assert not [n for n in names if "brikolt" in n.lower() and n != old_name], names
        assert program.close() == 0
    finally:
        harness.stop_pids([squatter.pid], squatter)


def bus_call(session, dest, path, method, *args):
    """The call's one result; None when it failed (a name that went meanwhile)."""
    out = harness.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method", method,
                       *args], env=session.env, check=False).strip()
    try:
        # gdbus prints GVariant text: here a tuple of one Python-like value.
        return ast.literal_eval(out.replace("uint32 ", ""))[0]
    except (ValueError, SyntaxError):
        return None


def introspect_all(session, dest, path="/"):
    """Every interface on every object of `dest`, by the bus's own introspection."""
    out = harness.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method",
                       "org.freedesktop.DBus.Introspectable.Introspect"], env=session.env, check=False)
    try:
        xml = ast.literal_eval(out.strip())[0]
    except (ValueError, SyntaxError):
        return []
    node = ET.fromstring(xml)
    found = [i.get("name") for i in node.findall("interface")]
    for child in node.findall("node"):
        found += introspect_all(session, dest, path.rstrip("/") + "/" + child.get("name"))
    return found


def test_a_later_start_meeting_a_first_copy_on_its_way_out_takes_the_profile_over(
        session, store_page, start, home, brikolt):
    """The first copy is played by the test: it holds the profile, answers each start that it is
    ending, and lets go of the profile once the start has asked twice."""
    folder = profile_dir(home, brikolt)
    os.makedirs(folder, mode=0o700)
    lock = os.open(os.path.join(folder, "lock"), os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(lock, fcntl.LOCK_EX)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(meeting_path(home, brikolt))
    os.chmod(meeting_path(home, brikolt), 0o600)
    server.listen(4)
    server.settimeout(40)
    requests = []
    try:
        later = start()
        for _ in range(2):
            conn, _ = server.accept()
            with conn:
                conn.settimeout(15)
                received = b""
                while received.count(b"\n") < 4:
                    chunk = conn.recv(4096)
                    assert chunk, f"the start hung up after {received!r}"
                    received += chunk
                requests.append(received.decode().split("\n"))
                conn.sendall(b"ending\n")
    finally:
        os.unlink(meeting_path(home, brikolt))
        server.close()
        os.close(lock)
    for request in requests:
        assert request[0] == "open" and request[1] == f"x11:{session.display}"
        assert request[3] == store_page.url
    later.window(timeout=40)
    b1, _, _ = next_load(store_page, 0)
    assert FALLBACK_LINE not in later.stderr_text()
    assert os.stat(meeting_path(home, brikolt)).st_mode & 0o777 == 0o600
    assert later.close() == 0

    after = store_page.last_seq()
    nxt = start()
    _, items, _ = next_load(store_page, after)
    assert item(b1) in items, "the start that took the profile over did not keep what it stored"
    assert nxt.close() == 0


def test_lock_and_socket_left_by_a_killed_copy_keep_no_one_out(session, store_page, start, home, brikolt):
    standin = store_page
    killed = start()
    killed.window()
    next_load(standin, 0)
    assert os.path.isfile(os.path.join(profile_dir(home, brikolt), "lock"))
    os.kill(killed.pid, signal.SIGKILL)
    killed.wait(15)
    killed.stop()
    assert os.path.exists(meeting_path(home, brikolt))

    after = standin.last_seq()
    alone = start()
    alone_win = alone.window()
    b1, _, _ = next_load(standin, after)
    assert FALLBACK_LINE not in alone.stderr_text()
    # It listens where the killed one did: a later start meets it.
    after = standin.last_seq()
    later = start()
    later_win = wait_until(lambda: next(iter(windows_of(session, alone.pid) - {alone_win}), None), 40, 0.2,
                           "the later start's window did not open")
    _, items, _ = next_load(standin, after)
    assert item(b1) in items
    close_window(session, later_win)
    assert later.wait(15) == 0
    assert alone.close() == 0
