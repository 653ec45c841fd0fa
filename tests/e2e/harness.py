"""Headless harness for Brikolt's end-to-end tests.

Runs the real program on a private X server with a window manager and a private
D-Bus session bus, next to the local stand-in of the service, and observes it
from outside: the stand-in's request log and page reports, X window properties
(python-xlib), screenshots (Pillow, read straight from the X server), synthetic
input (xdotool).

Everything a session starts is stopped again by PID when it ends, also when a
test fails: the programs, the stand-ins, openbox, Xvfb, dbus-daemon, and what
the bus activated on its own (the accessibility bus that WebKit asks for),
found through the session's marker and bus address in /proc/<pid>/environ.

Set BRIKOLT_E2E_KEEP=1 to keep a session's temporary directory (logs,
screenshots, profiles) for a look after the run.
"""

import atexit
import contextlib
import ctypes
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from PIL import Image as PILImage
from PIL import ImageGrab
from Xlib import X, Xatom
from Xlib import display as xdisplay
from Xlib import error as xerror

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
STANDIN = os.path.join(REPO, "tests", "standin", "standin.py")
PYTHON = "/usr/bin/python3"

# Variables that would lead the program out of the private session or to a
# proxy instead of loopback.
_SCRUBBED_ENV = (
    "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS",
    "DBUS_STARTER_BUS_TYPE", "XAUTHORITY", "SESSION_MANAGER", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
    "GDK_BACKEND", "GTK_MODULES", "ZUVOVAD_IZAVIZ",
    "http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
    "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY",
)

MARKER_VAR = "BRIKOLT_E2E_SESSION"

# Loopback only, and never through a proxy from the environment.
_http = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class HarnessError(RuntimeError):
    pass


# --------------------------------------------------------------------------
# waiting


def wait_until(predicate, timeout=10.0, interval=0.1, message=None):
    """Calls predicate until it returns something truthy and returns that; raises TimeoutError after timeout s."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(message or f"condition not met within {timeout:.1f} s: {predicate}")
        time.sleep(interval)


# Our questions take no click or key for this long after they show (shell/rules/question_layout.h).
QUESTION_INPUT_DELAY = 0.5
DIALOG_BACKGROUND = (0xF6, 0xF5, 0xF4)  # the default theme's
# Beyond it, for the program's timer on a loaded machine, where nothing on screen tells
# (Wayland; tests that read the accessible tree wait for its buttons: AccessibleCase.wait_for_box).
_INPUT_DELAY_ROOM = 1.0


def wait_out_input_delay():
    """After a question was seen: until it takes input."""
    time.sleep(QUESTION_INPUT_DELAY + _INPUT_DELAY_ROOM)


def question_state(img, rect):
    """How the buttons along the bottom of a dialog at rect look: "waiting" while a question
    of ours takes no input (one pale grey on the dialog's light background), "answers" once
    they show the theme's full contrast (dark or white labels, the default's and a warning's
    colours), "unknown" when the band is neither (another window over it, another theme)."""
    x, y, w, h = rect
    band = min(44, h // 2)
    lows, highs, background, count = 255, 0, 0, 0
    for _, _, (r, g, b) in img.region(x, y + h - band, w, band - 2):
        count += 1
        if max(r, g, b) - min(r, g, b) > 90:  # a coloured button
            return "answers"
        lum = (r * 3 + g * 6 + b) // 10
        lows, highs = min(lows, lum), max(highs, lum)
        background += near((r, g, b), DIALOG_BACKGROUND, 4)
    if highs - lows >= 150:
        return "answers"
    return "waiting" if count and background * 2 >= count else "unknown"


def latest_text(standin, load):
    """What the text box of a page holding unsaved work last held, as that page's load
    reported it (the stand-in's unsaved-text script); None before its first report."""
    found = [r for r in standin.reports("text") if r["load"] == load]
    return found[-1]["value"] if found else None


def type_until_seen(session, win, point, text, seen, settle=0.0):
    """Clicks point in win, types text over what its field holds and waits until seen() is
    true. Keys typed while a new window is still settling can be lost; typed once more then."""
    for attempt in (1, 2, 3):
        session.activate(win)
        session.click(*point)
        if settle:
            time.sleep(settle)
        session.x("xdotool", "key", "ctrl+a")
        session.x("xdotool", "type", "--delay", "30", text)
        try:
            wait_until(seen, 8, 0.2)
            return
        except TimeoutError:
            if attempt == 3:
                raise AssertionError(f"the page never saw the typed text {text!r}")


# --------------------------------------------------------------------------
# processes


def _die_with_parent():
    # Children of a test that is killed outright (a CTest time-out) must not
    # outlive it; normal ends go through the PID-based tear-down.
    try:
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def _proc_environ(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            raw = f.read()
    except OSError:
        return None
    env = {}
    for item in raw.split(b"\0"):
        if b"=" in item:
            k, _, v = item.partition(b"=")
            env[k.decode("utf-8", "replace")] = v.decode("utf-8", "replace")
    return env


def _proc_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            data = f.read()
    except OSError:
        return None
    # "pid (comm) S ppid ..." where comm may hold spaces and parentheses
    rest = data[data.rindex(")") + 2:].split()
    return rest[0], int(rest[1])


def _alive(pid):
    state = _proc_state(pid)
    return state is not None and state[0] != "Z"


def _children(pid):
    kids = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            st = _proc_state(int(name))
            if st and st[1] == pid:
                kids.append(int(name))
    return kids


def descendants(pid):
    found, todo = [], [pid]
    while todo:
        for kid in _children(todo.pop()):
            found.append(kid)
            todo.append(kid)
    return found


def web_processes(pid):
    """The program's web content processes (WebKit names them so)."""
    found = []
    for kid in descendants(pid):
        try:
            with open(f"/proc/{kid}/comm") as f:
                if f.read().startswith("WebKitWebProces"):
                    found.append(kid)
        except OSError:
            pass
    return found


def stop_pids(pids, popen=None, grace=5.0):
    """SIGTERM, then SIGKILL after grace s, each PID given; reaps popen when it is one of ours."""
    pids = [p for p in dict.fromkeys(pids) if p and p != os.getpid()]
    for pid in pids:
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        if popen is not None:
            popen.poll()
        if not any(_alive(p) for p in pids):
            break
        time.sleep(0.05)
    for pid in pids:
        if _alive(pid):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
    if popen is not None:
        with contextlib.suppress(subprocess.TimeoutExpired):
            popen.wait(timeout=5)


def run(cmd, env=None, timeout=10, check=True):
    """Runs a short command, returns its stdout as text."""
    r = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)
    if check and r.returncode != 0:
        raise HarnessError(f"{' '.join(cmd)} exited {r.returncode}: {r.stderr.strip()}")
    return r.stdout


# --------------------------------------------------------------------------
# loopback ports


def free_port():
    """A loopback TCP port that nothing listens on at this moment."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ClosedPort:
    """A loopback port held bound but not listening, so connections are refused
    and no one else takes it until release(); then a stand-in can start on it."""

    def __init__(self):
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.bind(("127.0.0.1", 0))
        self.port = self._sock.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}"

    def release(self):
        if self._sock is not None:
            self._sock.close()
            self._sock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()


# --------------------------------------------------------------------------
# the stand-in service


class Standin:
    """The stand-in service on a loopback port, as a child process."""

    def __init__(self, port=0, logdir=None, env=None, **behaviours):
        args = [PYTHON, STANDIN, "--port", str(port)]
        for name, value in behaviours.items():
            args += ["--" + name.replace("_", "-"), str(value)]
        self._own_logdir = logdir is None
        self.logdir = logdir or tempfile.mkdtemp(prefix="brikolt-standin-")
        self.stderr_path = os.path.join(self.logdir, f"standin-{port or 'any'}-{time.monotonic_ns()}.log")
        self._stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen(
            args, stdout=subprocess.PIPE, stderr=self._stderr, stdin=subprocess.DEVNULL,
            env=env, preexec_fn=_die_with_parent,
        )
        try:
            line = _read_line(self.proc.stdout, 15)
            m = re.fullmatch(r"listening on (https?://127\.0\.0\.1:(\d+))\s*", line)
            if not m:
                raise HarnessError(f"stand-in said {line!r}; stderr: {self.stderr_text()}")
        except BaseException:
            self.stop()
            raise
        self.url = m.group(1)
        self.port = int(m.group(2))

    # control

    def _get(self, path, timeout=10):
        with _http.open(self.url + path, timeout=timeout) as r:
            return r.read()

    def get(self, path, timeout=10):
        """A plain GET of the service, as (status, headers, body)."""
        try:
            with _http.open(self.url + path, timeout=timeout) as r:
                return r.status, dict(r.headers), r.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def set(self, **behaviours):
        q = urllib.parse.urlencode({k: str(v) for k, v in behaviours.items()})
        return json.loads(self._get("/__set?" + q))

    def clear(self):
        self._get("/__clear")

    def log(self):
        return json.loads(self._get("/__log"))

    def requests(self, route=None, after=0):
        """Logged requests to a service path (without query), with seq greater than after."""
        return [e for e in self.log() if (route is None or e["route"] == route) and e["seq"] > after]

    def last_seq(self):
        log = self.log()
        return log[-1]["seq"] if log else 0

    def reports(self, key=None, after=0):
        return [r for r in json.loads(self._get("/__reports"))
                if (key is None or r["key"] == key) and r["seq"] > after]

    def report(self, key, after=0):
        """The value of the latest report of key, or None."""
        found = self.reports(key, after)
        return found[-1]["value"] if found else None

    def wait_for_request(self, route, timeout=20, after=0):
        return wait_until(lambda: (self.requests(route, after) or [None])[0], timeout, 0.1,
                          f"no request to {route} within {timeout} s")

    def wait_for_report(self, key, timeout=20, after=0):
        return wait_until(lambda: (self.reports(key, after) or [None])[-1], timeout, 0.1,
                          f"no report of {key!r} within {timeout} s")["value"]

    def stderr_text(self):
        with contextlib.suppress(OSError):
            with open(self.stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        return ""

    def stop(self):
        if self.proc.poll() is None:
            stop_pids([self.proc.pid], self.proc)
        if self.proc.stdout:
            self.proc.stdout.close()
        self._stderr.close()
        if self._own_logdir and not os.environ.get("BRIKOLT_E2E_KEEP"):
            shutil.rmtree(self.logdir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def header(entry, name):
    """A request header of a logged request (case-insensitive), or None."""
    for k, v in entry["headers"]:
        if k.lower() == name.lower():
            return v
    return None


class _LineReader:
    """Lines from a pipe, without blocking past a deadline."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        self.buf = b""

    def line(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise HarnessError(f"no line within {timeout} s (got {self.buf!r})")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                chunk = os.read(self.fd, 4096)
                if not chunk:
                    raise HarnessError(f"stream closed (got {self.buf!r})")
                self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode("utf-8", "replace")


def _read_line(stream, timeout):
    return _LineReader(stream).line(timeout)


# --------------------------------------------------------------------------
# screenshots


class Image:
    """An RGB screenshot (a Pillow image underneath, as .image).

    Made from a file (any format Pillow reads) or from a Pillow image; one taken
    in memory is written to its session's log folder when .path is first asked for.
    """

    def __init__(self, path=None, image=None, save_as=None):
        if image is None:
            if path is None:
                raise HarnessError("an Image needs a path or a Pillow image")
            with PILImage.open(path) as f:
                image = f.convert("RGB")
        elif image.mode != "RGB":
            image = image.convert("RGB")
        self.image = image
        self.width, self.height = image.size
        self.data = memoryview(image.tobytes())
        self._path = path
        self._save_as = save_as

    @property
    def path(self):
        if self._path is None and self._save_as:
            self.image.save(self._save_as)
            self._path = self._save_as
        return self._path

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x0, y0, w, h):
        """Pixels of a rectangle, row by row, clipped to the image: yields (x, y, (r, g, b))."""
        for y in range(max(0, y0), min(self.height, y0 + h)):
            row = (y * self.width) * 3
            for x in range(max(0, x0), min(self.width, x0 + w)):
                i = row + x * 3
                yield x, y, (self.data[i], self.data[i + 1], self.data[i + 2])

    def save_png(self, path):
        self.image.save(path, "PNG")


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def near(rgb, target, tol=6):
    if isinstance(target, str):
        target = tuple(int(target[i:i + 2], 16) for i in (1, 3, 5))
    return all(abs(a - b) <= tol for a, b in zip(rgb, target))


# --------------------------------------------------------------------------
# the headless session


class HeadlessSession:
    """Xvfb + openbox + a private session bus, with a private HOME and XDG dirs.

    A context manager; everything it started is stopped by PID on exit.
    """

    WIDTH, HEIGHT = 1920, 1080

    def __init__(self):
        self.tmp = None
        self.env = None
        self._procs = []  # (name, Popen)
        self._programs = []
        self._standins = []
        self._homes = 0
        self.display = None
        self._other_display = None
        self.bus_address = None
        self.bus_pid = None
        self._shots = 0
        self._xd = None
        self._atoms = {}
        self._atom_names = {}

    # -- lifecycle ---------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.tmp = tempfile.mkdtemp(prefix="brikolt-e2e-")
        self.logs = os.path.join(self.tmp, "logs")
        os.makedirs(self.logs)
        env = {k: v for k, v in os.environ.items() if k not in _SCRUBBED_ENV}
        env.setdefault("LANG", "C.UTF-8")
        env[MARKER_VAR] = self.tmp
        env.update(self.new_home("home"))
        env["NO_AT_BRIDGE"] = "1"
        self.env = env
        self.home = env["HOME"]

        self._start_xvfb()
        self.env["DISPLAY"] = self.display
        self._start_bus()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        self._start_openbox()

    def new_home(self, name=None):
        """Environment entries for a fresh private HOME with its XDG directories."""
        self._homes += 1
        home = os.path.join(self.tmp, name or f"home{self._homes}")
        dirs = {
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        }
        for path in dirs.values():
            os.makedirs(path, exist_ok=True)
        os.chmod(dirs["XDG_RUNTIME_DIR"], 0o700)
        return dirs

    def _log(self, name):
        return open(os.path.join(self.logs, name), "ab")

    def _spawn(self, name, args, **kw):
        with self._log(name + ".log") as out:
            p = subprocess.Popen(args, stdout=kw.pop("stdout", out), stderr=out, stdin=subprocess.DEVNULL,
                                 env=self.env, preexec_fn=_die_with_parent, **kw)
        self._procs.append((name, p))
        return p

    def _start_xvfb(self):
        self.display = self._spawn_xvfb("xvfb")

    def _spawn_xvfb(self, name):
        r, w = os.pipe()
        with os.fdopen(r, "rb") as rf:
            try:
                self._spawn(name, ["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-noreset",
                                   "-screen", "0", f"{self.WIDTH}x{self.HEIGHT}x24"], pass_fds=(w,))
            finally:
                os.close(w)
            number = _read_line(rf, 20).strip()
        if not number.isdigit():
            raise HarnessError(f"Xvfb gave no display number ({number!r})")
        return ":" + number

    def other_display(self):
        """A second X server of the session, without a window manager: the user's other desktop
        (a remote one, `ssh -X`). Started on first use, stopped with the session."""
        if self._other_display is None:
            self._other_display = self._spawn_xvfb("xvfb-other")
        return self._other_display

    # What the session's bus may start on its own: the accessibility bus the tests read and
    # the settings store GTK writes to. Nothing else, so a desktop's own services installed
    # on the machine (a notification daemon) never answer in place of the tests' stand-ins.
    BUS_SERVICES = ("org.a11y.Bus", "ca.desrt.dconf")
    _SERVICE_DIRS = ("/usr/local/share/dbus-1/services", "/usr/share/dbus-1/services")

    def _bus_config(self):
        services = os.path.join(self.tmp, "bus-services")
        os.makedirs(services, exist_ok=True)
        for name in self.BUS_SERVICES:
            for folder in self._SERVICE_DIRS:
                source = os.path.join(folder, name + ".service")
                if os.path.isfile(source):
                    shutil.copy(source, services)
                    break
        path = os.path.join(self.tmp, "bus.conf")
        with open(path, "w") as f:
            # The session bus's own configuration, less its standard service folders and includes.
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig>\n  <type>session</type>\n  <keep_umask/>\n"
                    f"  <listen>unix:dir={self.tmp}</listen>\n  <auth>EXTERNAL</auth>\n"
                    f"  <servicedir>{services}</servicedir>\n"
                    '  <policy context="default">\n    <allow send_destination="*" eavesdrop="true"/>\n'
                    '    <allow eavesdrop="true"/>\n    <allow own="*"/>\n  </policy>\n</busconfig>\n')
        return path

    def _start_bus(self):
        # --nofork keeps the daemon our child, so it can be waited on and
        # dies with the harness.
        bus = self._spawn("dbus", ["dbus-daemon", f"--config-file={self._bus_config()}", "--nofork", "--nosyslog",
                                   "--print-address=1", "--print-pid=1"], stdout=subprocess.PIPE)
        lines = _LineReader(bus.stdout)
        self.bus_address = lines.line(15).strip()
        self.bus_pid = int(lines.line(15).strip())
        bus.stdout.close()
        if not self.bus_address.startswith("unix:"):
            raise HarnessError(f"dbus-daemon gave {self.bus_address!r}")

    def _start_openbox(self):
        self._spawn("openbox", ["openbox", "--sm-disable"])
        # The WM is ready once it announces itself on the root window.
        wait_until(self.wm_ready, 20, 0.1, "openbox did not come up")
        wait_until(lambda: self.workarea() is not None, 10, 0.1, "no _NET_WORKAREA")

    def stop(self):
        errors = []
        for prog in reversed(self._programs):
            with contextlib.suppress(Exception):
                prog.stop()
        for s in reversed(self._standins):
            with contextlib.suppress(Exception):
                s.stop()
        # What the bus activated, and any program child that outlived its parent.
        with contextlib.suppress(Exception):
            stop_pids(self.session_pids(exclude=[p.pid for _, p in self._procs]))
        if self._xd is not None:
            with contextlib.suppress(Exception):
                self._xd.close()
            self._xd = None
        for name, p in reversed(self._procs):
            try:
                stop_pids([p.pid], p)
            except Exception as e:  # keep going: the rest must stop too
                errors.append(f"{name}: {e}")
        leftovers = self.session_pids() if self.tmp else []
        if leftovers:
            stop_pids(leftovers, grace=1)
        if self.tmp and not os.environ.get("BRIKOLT_E2E_KEEP"):
            shutil.rmtree(self.tmp, ignore_errors=True)
        elif self.tmp:
            print(f"[harness] kept {self.tmp}", file=sys.stderr)
        self._procs.clear()
        self._other_display = None
        self._programs.clear()
        self._standins.clear()
        if errors:
            raise HarnessError("; ".join(errors))

    def mark(self):
        """A point to come back to with release(): what runs now stays running."""
        return len(self._programs), len(self._standins)

    def release(self, mark):
        """Stops the programs and stand-ins started since mark, by PID; the session goes on."""
        programs, standins = mark
        for prog in reversed(self._programs[programs:]):
            with contextlib.suppress(Exception):
                prog.stop()
        for s in reversed(self._standins[standins:]):
            with contextlib.suppress(Exception):
                s.stop()
        del self._programs[programs:]
        del self._standins[standins:]

    def session_pids(self, exclude=()):
        """Live processes that belong to this session: they carry its marker or its bus address."""
        found = []
        if not self.tmp:
            return found
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            pid = int(name)
            if pid == os.getpid() or pid in exclude or not _alive(pid):
                continue
            env = _proc_environ(pid)
            if not env:
                continue
            if env.get(MARKER_VAR) == self.tmp or (
                    self.bus_address and self.bus_address in (env.get("DBUS_SESSION_BUS_ADDRESS"),
                                                              env.get("DBUS_STARTER_ADDRESS"))):
                found.append(pid)
        return found

    # -- programs ------------------------------------------------------------

    def start_program(self, binary, env=None, args=(), name=None, unset=()):
        """Starts binary in the session; env entries override the session's (None removes one)."""
        p = Program(self, binary, env or {}, args, name, unset)
        self._programs.append(p)
        return p

    def standin(self, port=0, **behaviours):
        s = Standin(port, logdir=self.logs, **behaviours)
        self._standins.append(s)
        return s

    # -- X queries (python-xlib) ----------------------------------------------

    def x(self, *args, timeout=10, check=True):
        """Runs an X client (xdotool, ...) on the session's display; returns its stdout."""
        return run(list(args), env=self.env, timeout=timeout, check=check)

    @property
    def xd(self):
        """The harness's own connection to the session's X server."""
        if self._xd is None:
            self._xd = xdisplay.Display(self.display)
        return self._xd

    def _atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.xd.intern_atom(name)
        return self._atoms[name]

    def _atom_name(self, atom):
        if atom not in self._atom_names:
            self._atom_names[atom] = self.xd.get_atom_name(atom)
        return self._atom_names[atom]

    def _window(self, win):
        return self.xd.create_resource_object("window", win)

    def prop(self, win, name, kind=X.AnyPropertyType):
        """The values of a window's property (a list of numbers, or bytes for text), or None
        when it or the window is not there; win None is the root window."""
        w = self.xd.screen().root if win is None else self._window(win)
        try:
            p = w.get_full_property(self._atom(name), kind)
        except xerror.XError:
            return None
        return None if p is None else p.value

    def _text(self, win, name):
        value = self.prop(win, name)
        if value is None:
            return None
        if isinstance(value, str):
            return value
        return bytes(value).decode("utf-8" if name.startswith("_NET") else "latin-1", "replace")

    def xprop_root(self, prop):
        """Deprecated: xprop's text for a root window property; use prop(None, name)."""
        return self.x("xprop", "-root", prop, check=False)

    def wm_ready(self):
        """The window manager has announced itself on the root window."""
        check = self.prop(None, "_NET_SUPPORTING_WM_CHECK")
        return bool(check) and check[0] != 0

    def workarea(self):
        """(x, y, w, h) of the first desktop's work area."""
        value = self.prop(None, "_NET_WORKAREA")
        return tuple(int(v) for v in value[:4]) if value is not None and len(value) >= 4 else None

    def _all_windows(self):
        out, todo = [], [self.xd.screen().root]
        while todo:
            try:
                kids = todo.pop(0).query_tree().children
            except xerror.XError:
                continue
            out.extend(kids)
            todo.extend(kids)
        return out

    def _top_windows(self):
        """The windows a user sees as windows: those the WM manages, and menus and popups
        (override-redirect children of the root); far fewer than the whole tree."""
        root = self.xd.screen().root
        managed = list(self.prop(None, "_NET_CLIENT_LIST", Xatom.WINDOW) or [])
        try:
            kids = root.query_tree().children
        except xerror.XError:
            kids = []
        for w in kids:
            with contextlib.suppress(xerror.XError):
                if w.get_attributes().override_redirect:
                    managed.append(w.id)
        return [self._window(w) for w in dict.fromkeys(managed)]

    def search_windows(self, name=None, pid=None, visible=True):
        """Windows whose title matches the regular expression name (any case), of pid if given;
        only the viewable ones (managed windows and popups) unless visible is False (the whole tree)."""
        pattern = re.compile(name, re.IGNORECASE) if name is not None else None
        wins = []
        for w in (self._top_windows() if visible else self._all_windows()):
            try:
                if visible and w.get_attributes().map_state != X.IsViewable:
                    continue
            except xerror.XError:
                continue
            if pid is not None and self.window_pid(w.id) != pid:
                continue
            if pattern is not None and not pattern.search(self.window_name(w.id)):
                continue
            wins.append(w.id)
        return wins

    def windows_named(self, name, pid=None, visible=True, dialogs=True):
        """(Visible) windows titled exactly name, of pid if given; dialogs=False leaves out
        those that are a dialog of another window (WM_TRANSIENT_FOR)."""
        pattern = "^" + re.escape(name) + "$" if name is not None else None
        return [w for w in self.search_windows(pattern, pid, visible)
                if (name is None or self.window_name(w) == name)
                and (dialogs or self.transient_for(w) is None)]

    def find_window(self, name="Brikolt", pid=None, timeout=30, visible=True, dialogs=True):
        """The one (visible) window titled exactly name, of pid if given (see windows_named)."""
        return wait_until(lambda: (self.windows_named(name, pid, visible, dialogs) or [None])[0], timeout, 0.1,
                          f"no window {name!r} (pid {pid}) within {timeout} s")

    def window_name(self, win):
        """_NET_WM_NAME, else WM_NAME; "" for none."""
        for prop in ("_NET_WM_NAME", "WM_NAME"):
            text = self._text(win, prop)
            if text is not None:
                return text
        return ""

    def window_pid(self, win):
        value = self.prop(win, "_NET_WM_PID", Xatom.CARDINAL)
        return int(value[0]) if value else None

    def wm_state(self, win):
        """The atoms of _NET_WM_STATE, e.g. {'_NET_WM_STATE_MAXIMIZED_VERT'}."""
        value = self.prop(win, "_NET_WM_STATE", Xatom.ATOM)
        return {self._atom_name(a) for a in value} if value else set()

    def normal_hints(self, win):
        """WM_NORMAL_HINTS as {'min': (w, h), 'max': (w, h), ...} for the sizes it holds."""
        try:
            h = self._window(win).get_wm_normal_hints()
        except xerror.XError:
            h = None
        hints = {}
        if h is not None:
            for key, flag, w, ht in (("min", 1 << 4, "min_width", "min_height"),
                                     ("max", 1 << 5, "max_width", "max_height"),
                                     ("base", 1 << 8, "base_width", "base_height"),
                                     ("size", 1 << 3, "width", "height")):
                if h.flags & flag:
                    hints[key] = (int(getattr(h, w)), int(getattr(h, ht)))
        hints["raw"] = repr(h._data if h is not None else None)
        return hints

    def frame_extents(self, win):
        """(left, right, top, bottom) that the WM's frame adds, or zeros."""
        value = self.prop(win, "_NET_FRAME_EXTENTS", Xatom.CARDINAL)
        return tuple(int(v) for v in value[:4]) if value is not None and len(value) >= 4 else (0, 0, 0, 0)

    def geometry(self, win):
        """Client area of win on the screen: (x, y, w, h)."""
        info = self.xwininfo(win)
        return (info["Absolute upper-left X"], info["Absolute upper-left Y"], info["Width"], info["Height"])

    def xwininfo(self, win):
        """What xwininfo tells of win, under its labels (the ones the tests use)."""
        w = self._window(win)
        try:
            g = w.get_geometry()
            attrs = w.get_attributes()
            pos = self.xd.screen().root.translate_coords(w, 0, 0)
        except xerror.XError as e:
            raise HarnessError(f"window {win:#x}: {e}") from e
        states = {X.IsUnmapped: "IsUnMapped", X.IsUnviewable: "IsUnviewable", X.IsViewable: "IsViewable"}
        return {"Absolute upper-left X": pos.x, "Absolute upper-left Y": pos.y,
                "Relative upper-left X": g.x, "Relative upper-left Y": g.y,
                "Width": g.width, "Height": g.height, "Depth": g.depth, "Border width": g.border_width,
                "Map State": states.get(attrs.map_state, str(attrs.map_state)),
                "Override Redirect State": "yes" if attrs.override_redirect else "no"}

    def transient_for(self, win):
        """The window win is a dialog of (WM_TRANSIENT_FOR), or None."""
        value = self.prop(win, "WM_TRANSIENT_FOR", Xatom.WINDOW)
        return int(value[0]) if value else None

    def find_dialog(self, title, owner=None, timeout=20):
        """A visible window titled exactly title (of owner when given, through WM_TRANSIENT_FOR),
        once it takes input (see QUESTION_INPUT_DELAY)."""
        def look():
            for w in self.windows_named(title):
                if owner is None or self.transient_for(w) == owner:
                    return w
            return None

        found = wait_until(look, timeout, 0.1, f"no dialog {title!r} within {timeout} s")
        self.wait_until_answerable(found)
        return found

    def wait_until_answerable(self, win, timeout=10):
        """Until a dialog's buttons take input, as far as the screen shows (see question_state);
        where it cannot tell, for the time a question's input delay takes on a loaded machine."""
        fallback = time.monotonic() + QUESTION_INPUT_DELAY + _INPUT_DELAY_ROOM

        def settled():
            try:
                seen = question_state(self.screenshot(), self.geometry(win))
            except HarnessError:  # gone already
                return "answers"
            return None if seen == "waiting" else seen

        seen = wait_until(settled, timeout, 0.05, f"the dialog {win} kept its buttons insensitive")
        if seen == "unknown":
            time.sleep(max(0.0, fallback - time.monotonic()))

    def dialogs_of(self, owner):
        return [w for w in self.search_windows(None) if self.transient_for(w) == owner]

    def is_mapped(self, win):
        try:
            return self.xwininfo(win).get("Map State") == "IsViewable"
        except HarnessError:
            return False

    def window_exists(self, win):
        try:
            self._window(win).get_geometry()
            return True
        except xerror.XError:
            return False

    # -- screen ----------------------------------------------------------------

    def screenshot(self, path=None):
        """The whole screen as an Image, read from the X server; with path, also written there
        (the format follows the name's extension). Without, .path writes a numbered PNG in the logs."""
        self._shots += 1
        img = Image(image=ImageGrab.grab(xdisplay=self.display),
                    save_as=os.path.join(self.logs, f"shot-{self._shots:03d}.png"))
        if path is not None:
            img.image.save(path)
            img._path = path
        return img

    def pixel(self, x, y):
        return self.screenshot().pixel(x, y)

    # -- input -----------------------------------------------------------------

    def activate(self, win):
        self.x("xdotool", "windowactivate", "--sync", str(win), check=False)
        wait_until(lambda: self.active_window() == win, 5, 0.1, f"window {win} did not become active")

    def active_window(self):
        value = self.prop(None, "_NET_ACTIVE_WINDOW", Xatom.WINDOW)
        return int(value[0]) if value and value[0] else None

    def key(self, win, *keys):
        """Real key presses (XTEST) into win, which is activated first."""
        self.activate(win)
        self.x("xdotool", "key", "--clearmodifiers", "--delay", "50", *keys)

    def key_to_window(self, win, *keys):
        """Synthetic key events sent straight to win (no activation; some toolkits ignore them)."""
        self.x("xdotool", "key", "--window", str(win), *keys)

    def click(self, x, y, button=1):
        # No --sync: it never returns when the pointer is already there.
        self.x("xdotool", "mousemove", str(x), str(y), "sleep", "0.2", "click", str(button))

    # -- default browser ---------------------------------------------------------

    def install_recorder(self, home_env=None, schemes=("https", "http")):
        """Makes a recorder the default handler of schemes (the browser: http(s)) in a home; returns it."""
        return Recorder(home_env or {k: self.env[k] for k in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME")}, schemes)


class Recorder:
    """A default-browser stand-in: appends each URL it is opened with to a file."""

    SCRIPT = (
        "import sys\n"
        "with open(sys.argv[1], 'a', encoding='utf-8') as f:\n"
        "    for url in sys.argv[2:]:\n"
        "        f.write(url + '\\n')\n"
    )

    def __init__(self, home_env, schemes=("https", "http")):
        data, config = home_env["XDG_DATA_HOME"], home_env["XDG_CONFIG_HOME"]
        apps = os.path.join(data, "applications")
        os.makedirs(apps, exist_ok=True)
        os.makedirs(config, exist_ok=True)
        self.path = os.path.join(data, "recorded-urls.txt")
        script = os.path.join(data, "recorder.py")
        with open(script, "w") as f:
            f.write(self.SCRIPT)
        with open(os.path.join(apps, "recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                    f"Exec={PYTHON} {script} {self.path} %u\n"
                    "MimeType=" + "".join(f"x-scheme-handler/{s};" for s in schemes) + "\n")
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"x-scheme-handler/{s}=recorder.desktop\n" for s in schemes))

    def urls(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_for_url(self, timeout=20):
        return wait_until(lambda: (self.urls() or [None])[-1], timeout, 0.1, "the default browser was not opened")


# --------------------------------------------------------------------------
# the program under test


_SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                    "WARNING: ThreadSanitizer", "ERROR: UndefinedBehaviorSanitizer")


def sanitizer_report(stderr):
    """The report of a sanitizer built into the program, from its stderr; empty when none."""
    starts = [stderr.rfind("\n", 0, i) + 1 for i in (stderr.find(m) for m in _SANITIZER_MARKS) if i >= 0]
    if not starts:
        return ""
    return "\n".join(stderr[min(starts):].splitlines()[:60])


class Program:
    """One run of a program inside a session; stderr goes to a file."""

    def __init__(self, session, binary, env, args, name, unset):
        self.session = session
        self.binary = binary
        self.name = name or os.path.basename(binary)
        full = dict(session.env)
        for k in unset:
            full.pop(k, None)
        for k, v in env.items():
            if v is None:
                full.pop(k, None)
            else:
                full[k] = v
        self.env = full
        self.stderr_path = os.path.join(session.logs, f"{self.name}-{time.monotonic_ns()}.stderr")
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([binary, *args], stdout=subprocess.DEVNULL, stderr=err,
                                         stdin=subprocess.DEVNULL, env=full, preexec_fn=_die_with_parent)
        self.pid = self.proc.pid
        self.started = time.monotonic()

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout):
        return self.proc.wait(timeout=timeout)

    def window(self, timeout=30, visible=True):
        """The main window: the About box bears the same title, but it is a dialog of the main window."""
        return self.session.find_window("Brikolt", pid=self.pid, timeout=timeout, visible=visible, dialogs=False)

    def other_windows(self, main):
        """The visible top-level windows besides main: the program's boxes."""
        return [w for w in self.session.search_windows(None, self.pid) if w != main]

    def close(self, timeout=15):
        """Closes the main window the way a user does (the WM's close, Alt+F4) and waits for the exit.

        The window manager now and then drops the key (on a loaded machine, or the first key of
        a new X session): the program then sits with its window open, never asked to close. The
        key goes again after a spell longer than the close's own grace, while no question of
        the program's is open.
        """
        if not self.running():
            return self.proc.returncode
        for attempt in range(3):
            wins = self.session.windows_named("Brikolt", self.pid, dialogs=False)
            asking = any(self.session.transient_for(w) is not None for w in self.session.windows_named(None, self.pid))
            if not wins or (attempt and asking):
                break
            with contextlib.suppress(Exception):
                self.session.activate(wins[0])
                self.session.x("xdotool", "key", "alt+F4")
            with contextlib.suppress(subprocess.TimeoutExpired):
                return self.proc.wait(timeout=8 if attempt < 2 else timeout)
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise HarnessError(f"{self.name} did not exit within {timeout} s of closing its window")

    def stop(self):
        """Ends the program and the processes it started, by PID."""
        kids = descendants(self.pid) if self.running() else []
        if self.running():
            stop_pids([self.pid], self.proc)
        else:
            self.proc.poll()
        # WebKit's helpers normally follow their parent; make sure.
        live = [k for k in kids if _alive(k)]
        if live:
            wait_until_quiet(live, 3)
            stop_pids([k for k in live if _alive(k)])


def wait_until_quiet(pids, timeout):
    with contextlib.suppress(TimeoutError):
        wait_until(lambda: not any(_alive(p) for p in pids), timeout, 0.05)


# --------------------------------------------------------------------------
# what the loader page looks like on screen

LOADER_BACKGROUND = "#fbfcfe"
LOGIN_BACKGROUND = "#dff0e3"  # the stand-in's login page, chosen to differ from the loader


# Colour classes as per-channel ranges (inclusive).
BUTTON_ORANGE = ((240, 255), (95, 155), (0, 70))  # the retry button's #ff6b0b..#ff8f2b, the logo's #ff6b0b
SPINNER_RING = ((247, 255), (216, 232), (191, 207))  # #ffe0c7
HEADING_INK = ((0, 90), (0, 100), (0, 130))  # #141d33 and its anti-aliased edge


def _table(lo, hi):
    return bytes(1 if lo <= v <= hi else 0 for v in range(256))


_tables = {}


def colour_mask(img, rect, ranges):
    """Per row of rect, a bytes mask: 1 where the pixel's channels all lie in ranges."""
    x0, y0, w, h = rect
    x0, y0 = max(0, x0), max(0, y0)
    x1, y1 = min(img.width, x0 + w), min(img.height, y0 + h)
    tables = [_tables.setdefault(r, _table(*r)) for r in ranges]
    n = x1 - x0
    masks = {}
    for y in range(y0, y1):
        i = (y * img.width + x0) * 3
        row = bytes(img.data[i:i + n * 3])
        m = -1
        for c in range(3):
            m &= int.from_bytes(row[c::3].translate(tables[c]), "big")
        masks[y] = m.to_bytes(n, "big")
    return x0, masks


def count_colour(img, rect, ranges):
    _, masks = colour_mask(img, rect, ranges)
    return sum(m.count(1) for m in masks.values())


def find_retry_button(img, rect):
    """Centre (x, y) of the retry button inside rect (x, y, w, h), or None.

    The logo shares the button's orange, but only the button fills rows that
    wide, so the lowest band of wide orange rows is the button.
    """
    x0, masks = colour_mask(img, rect, BUTTON_ORANGE)
    wide = sorted(y for y, m in masks.items() if m.count(1) >= 90)
    if not wide:
        return None
    band = [wide[-1]]
    for y in reversed(wide[:-1]):
        if band[-1] - y > 3:
            break
        band.append(y)
    if len(band) < 12:  # the button is about 40 px high
        return None
    left = min(masks[y].find(1) for y in band)
    right = max(masks[y].rfind(1) for y in band)
    return x0 + (left + right) // 2, (min(band) + max(band)) // 2


def page_state(img, rect):
    """What the window shows: 'offline', 'probing', 'login', 'loader' (its empty background) or 'unknown'."""
    x0, y0, w, h = rect
    if find_retry_button(img, rect):
        return "offline"
    if count_colour(img, (x0 + w // 4, y0, w // 2, h), SPINNER_RING) >= 30:
        return "probing"
    # sample the lower part, clear of the menu bar and the page's content
    spots = [img.pixel(x0 + w * i // 10, y0 + h - 30) for i in range(1, 10)]
    if all(near(p, LOGIN_BACKGROUND) for p in spots):
        return "login"
    if all(near(p, LOADER_BACKGROUND) for p in spots):
        return "loader"
    return "unknown"


def loader_drawn(img, rect):
    """Counts of the loader page's marks in the middle of rect: orange logo, spinner ring, heading ink."""
    x0, y0, w, h = rect
    middle = (x0 + w // 4, y0 + h // 4, w // 2, h // 2)
    return {"orange": count_colour(img, middle, BUTTON_ORANGE),
            "ring": count_colour(img, middle, SPINNER_RING),
            "ink": count_colour(img, middle, HEADING_INK)}


def diagnostics(name, session, programs, standin):
    """What a failed scenario leaves for a look: a screenshot, the programs' stderr, the stand-in's log.

    With BRIKOLT_E2E_ARTIFACTS set, the screenshot and the session's logs are copied there too.
    """
    out = [f"--- diagnostics for {name}"]
    try:
        shot = session.screenshot()
        out.append(f"screenshot: {shot.path}")
        target = os.environ.get("BRIKOLT_E2E_ARTIFACTS")
        if target:
            dest = os.path.join(target, re.sub(r"[^\w.-]+", "_", name))
            os.makedirs(dest, exist_ok=True)
            shot.save_png(os.path.join(dest, "screen.png"))
            for entry in os.listdir(session.logs):
                shutil.copy(os.path.join(session.logs, entry), dest)
            out.append(f"artifacts: {dest}")
    except Exception as e:  # diagnostics must not hide the failure
        out.append(f"(no screenshot: {e})")
    for p in programs:
        with contextlib.suppress(Exception):
            text = p.stderr_text()
            out.append(f"{p.name} (pid {p.pid}, exit {p.proc.poll()}) stderr, last 40 lines:")
            out.extend("  " + line for line in text.splitlines()[-40:])
    if standin is not None:
        with contextlib.suppress(Exception):
            out.append("stand-in log, last 30 lines:")
            out.extend("  " + line for line in standin.stderr_text().splitlines()[-30:])
    return "\n".join(out)


# --------------------------------------------------------------------------
# test case base


def _built(variable, *default):
    """The executable $variable names, else the default build's output; None when it is not there."""
    path = os.environ.get(variable) or os.path.join(REPO, "build", *default)
    return path if os.path.isfile(path) and os.access(path, os.X_OK) else None


def program_binary():
    """The program under test."""
    return _built("BRIKOLT_BIN", "desktop", "brikolt")


def devbuild_binary():
    """The program built as a development build (version "dev")."""
    return _built("BRIKOLT_DEVBUILD_BIN", "desktop", "brikolt_devbuild")


def shell_probe_binary():
    return _built("BRIKOLT_SHELL_PROBE_BIN", "tests", "shell_probe", "shell_probe")


def expected_version():
    """The version text the program was built with."""
    return os.environ.get("BRIKOLT_EXPECTED_VERSION", "1.0.0")


_shared = None


def shared_session():
    """This process's headless session: started on first use, stopped when the process ends.

    Every scenario class of a test process runs in it (each stops what it started), so the
    X server, window manager and buses start once per process, and the accessibility client,
    which binds to one bus per process, keeps its bus.
    """
    global _shared
    if _shared is None:
        session = HeadlessSession()
        session.__enter__()
        _shared = session
        atexit.register(stop_shared_session)
    return _shared


def stop_shared_session():
    """Stops the process's headless session, if one was started; a later shared_session() starts anew."""
    global _shared
    if _shared is not None:
        session, _shared = _shared, None
        session.stop()


class BrikoltCase(unittest.TestCase):
    """The process's headless session (shared_session) for every test class, stopping what
    the class started when it ends; one stand-in and one fresh home per test."""

    session = None
    binary = None
    expected_version = expected_version()

    @classmethod
    def make_standin(cls, port=0, **behaviours):
        # The service publishes the running version, so the update check
        # a few seconds after start stays quiet unless a test wants otherwise.
        behaviours.setdefault("version_body", json.dumps({"version": expected_version()}))
        return cls.session.standin(port, **behaviours)

    @classmethod
    def setUpClass(cls):
        cls.binary = program_binary()
        if cls.binary is None:
            raise unittest.SkipTest("Brikolt is not built (set BRIKOLT_BIN)")
        cls.session = shared_session()
        cls.addClassCleanup(cls.session.release, cls.session.mark())

    def setUp(self):
        self.standin = self.make_standin()
        self.addCleanup(self.standin.stop)
        self.home = self.session.new_home()
        self.programs = []
        self.addCleanup(self._stop_programs)
        self.addCleanup(self._report_failure)

    def run(self, result=None):
        self._result = result
        return super().run(result)

    def start(self, server=None, binary=None, env=None, home=None, **kw):
        """Starts the program in this test's home (or home), pointed at the stand-in unless server says otherwise."""
        full = dict(home or self.home)
        full["ZUVOVAD_IZAVIZ"] = server or self.standin.url
        full.update(env or {})
        p = self.session.start_program(binary or self.binary, env=full, **kw)
        self.programs.append(p)
        return p

    def _stop_programs(self):
        for p in reversed(self.programs):
            p.stop()
        # A sanitized build reports on stderr; the program's _Exit hides nothing else of it.
        reports = [f"{p.name}:\n{sanitizer_report(p.stderr_text())}" for p in self.programs
                   if sanitizer_report(p.stderr_text())]
        if reports:
            self.fail("sanitizer report from " + "\n".join(reports))

    def _callTestMethod(self, method):
        # Cleanups run before the runner hears of the outcome; remember it for the diagnostics.
        try:
            super()._callTestMethod(method)
        except unittest.SkipTest:
            raise
        except BaseException:
            self._test_failed = True
            raise

    @contextlib.contextmanager
    def subTest(self, *args, **params):
        # A failed case of a table is reported on its own; its diagnostics go with it, taken at once.
        with super().subTest(*args, **params):
            try:
                yield
            except unittest.SkipTest:
                raise
            except BaseException:
                with contextlib.suppress(Exception):
                    print(diagnostics(f"{self.id()} {args} {params}", self.session, self.programs, self.standin),
                          file=sys.stderr)
                raise

    def _failed(self):
        if getattr(self, "_test_failed", False):
            return True
        r = getattr(self, "_result", None)
        return any(t is self for t, _ in list(getattr(r, "failures", [])) + list(getattr(r, "errors", [])))

    def _report_failure(self):
        if self._failed():
            print(diagnostics(self.id(), self.session, self.programs, self.standin), file=sys.stderr)

    # observations that several scenarios share

    def client_rect(self, win):
        return self.session.geometry(win)

    def type_until_seen(self, win, point, text, seen, settle=0.0):
        type_until_seen(self.session, win, point, text, seen, settle)

    def wait_for_state(self, win, states, timeout=20):
        """Screenshots until the window shows one of states; returns (state, image)."""
        rect = self.client_rect(win)

        def look():
            img = self.session.screenshot()
            s = page_state(img, rect)
            return (s, img) if s in states else None

        return wait_until(look, timeout, 0.3, f"window never showed {states} within {timeout} s")

    def assert_handed_over(self, after=0, timeout=20, standin=None):
        """The stand-in (this test's unless given) saw /healthz, then /prihlaseni; returns both log entries."""
        standin = standin or self.standin
        login = standin.wait_for_request("/prihlaseni", timeout, after)
        probes = [e for e in standin.requests("/healthz", after) if e["seq"] < login["seq"]]
        self.assertTrue(probes, "the login page was requested without a probe before it")
        return probes[-1], login

    def press_retry(self, win, timeout=15):
        """Clicks "Zkusit znovu", found by its colour in a screenshot."""
        rect = self.client_rect(win)
        centre = wait_until(lambda: find_retry_button(self.session.screenshot(), rect), timeout, 0.3,
                            "the retry button is not on screen")
        self.session.click(*centre)
        return centre


class SharedRunCase(BrikoltCase):
    """Every test of the class looks at one run of the program, which setUpClass starts with start_shared()."""

    @classmethod
    def start_shared(cls, **behaviours):
        """The run, with a stand-in (behaviours as for make_standin) and a home of its own."""
        cls.standin_ = cls.make_standin(**behaviours)
        env = dict(cls.session.new_home(), ZUVOVAD_IZAVIZ=cls.standin_.url)
        cls.program = cls.session.start_program(cls.binary, env=env)
        return cls.program

    def setUp(self):
        self.standin = self.standin_
        self.programs = [self.program]
        self.addCleanup(self._report_failure)
