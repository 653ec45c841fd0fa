"""What the benchmark measures a target's run by, seen from outside: its processes' memory
and CPU, its windows being mapped, the first frame of the login page on screen."""

import contextlib
import os
import select
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))

import harness  # noqa: E402  (the end-to-end tests' headless session and stand-in)
from Xlib import X  # noqa: E402
from Xlib import display as xdisplay  # noqa: E402

PYTHON = "/usr/bin/python3"
RUN_VAR = "BRIKOLT_BENCH_RUN"
TICK = os.sysconf("SC_CLK_TCK")

# How tables name the targets.
LABELS = {"same-rules": "same-rules floor"}

# The stand-in's login page: its fixed link in the top right corner (240 × 120 px)
# over the page's background. Both on screen in one column = the page is painted.
LOGIN_LINK = (0xB9, 0xDC, 0xC3)
LOGIN_BACKGROUND = (0xDF, 0xF0, 0xE3)


def label(name):
    return LABELS.get(name, name)


# --------------------------------------------------------------------------
# processes of one run


def run_pids(root, run_id):
    """The target's process tree, plus anything that carries the run's marker
    (a browser's helpers that detach from their parent)."""
    pids = {root, *harness.descendants(root)}
    for name in os.listdir("/proc"):
        if name.isdigit() and int(name) not in pids:
            env = harness._proc_environ(int(name))
            if env and env.get(RUN_VAR) == run_id:
                pids.add(int(name))
    return [p for p in pids if harness._alive(p)]


def memory_kib(pid):
    """(PSS, USS, private dirty) of a process: its share of every page; the pages that are
    its alone; of those, the ones it wrote (heaps, stacks), which unlike the first two do
    not depend on what else runs on the machine and maps the same libraries."""
    pss = uss = dirty = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                    uss += int(line.split()[1])
                    if line.startswith("Private_Dirty:"):
                        dirty = int(line.split()[1])
    except OSError:
        pass
    return pss, uss, dirty


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            rest = f.read().rsplit(")", 1)[1].split()
        return int(rest[11]) + int(rest[12])  # utime + stime
    except (OSError, IndexError):
        return None


class MapWatch(threading.Thread):
    """Times of top-level windows being mapped (the window manager's frames
    included), seen through the root window's substructure events."""

    def __init__(self, display_name):
        super().__init__(daemon=True)
        self.d = xdisplay.Display(display_name)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()
        self.maps = []
        self.lock = threading.Lock()
        self.stopping = False

    def run(self):
        fd = self.d.fileno()
        while not self.stopping:
            if not self.d.pending_events():
                ready, _, _ = select.select([fd], [], [], 0.2)
                if not ready:
                    continue
            ev = self.d.next_event()
            if ev.type != X.MapNotify or ev.override:
                continue
            when = time.time()
            try:
                g = ev.window.get_geometry()
                big = g.width >= 300 and g.height >= 200
            except Exception:
                big = False
            if big:
                with self.lock:
                    self.maps.append((when, ev.window.id))

    def first_after(self, t0):
        found = self.first_window_after(t0)
        return found[0] if found else None

    def first_window_after(self, t0):
        """(time, window) of the first big top-level window mapped at or after t0."""
        with self.lock:
            return next((m for m in self.maps if m[0] >= t0), None)

    def close(self):
        self.stopping = True
        self.join(2)
        with contextlib.suppress(Exception):
            self.d.close()


class PaintWatch(threading.Thread):
    """The first frame on screen that shows the login page, seen from outside: from the
    moment the target's window is mapped, reads a one-pixel column of the screen
    through the window's top right corner every `interval` seconds and stops at the
    first read that has both the login page's fixed link and its background in it.
    .seen is the time of that read; .gap the time since the read before it (the
    figure's resolution, on top of one read's own latency)."""

    def __init__(self, display_name, watch, t0, interval, timeout=30):
        super().__init__(daemon=True)
        self.display_name = display_name
        self.watch = watch
        self.t0 = t0
        self.interval = interval
        self.timeout = timeout
        self.seen = None
        self.gap = None
        self.reads = 0
        self.stopping = threading.Event()

    @staticmethod
    def shows_login(data):
        link = background = 0
        for i in range(0, len(data) - 3, 4):  # 32 bits a pixel: blue, green, red, unused
            rgb = (data[i + 2], data[i + 1], data[i])
            if harness.near(rgb, LOGIN_LINK, 3):
                link += 1
            elif harness.near(rgb, LOGIN_BACKGROUND, 3):
                background += 1
        return link >= 80 and background >= 200

    def run(self):
        d = xdisplay.Display(self.display_name)
        try:
            root = d.screen().root
            width, height = d.screen().width_in_pixels, d.screen().height_in_pixels
            deadline = self.t0 + self.timeout
            mapped, last = None, None
            while not self.stopping.is_set() and time.time() < deadline:
                mapped = mapped or self.watch.first_window_after(self.t0)
                if mapped:
                    try:
                        g = d.create_resource_object("window", mapped[1]).get_geometry()
                        x = min(max(g.x + g.width - 100, 0), width - 1)
                        y0, y1 = max(g.y, 0), min(g.y + g.height, height)
                        data = root.get_image(x, y0, 1, y1 - y0, X.ZPixmap, 0xFFFFFFFF).data if y1 > y0 else b""
                    except Exception:  # the window not there yet, or gone
                        data = b""
                    now = time.time()
                    self.reads += 1
                    if data and self.shows_login(data):
                        self.seen, self.gap = now, (now - last if last else None)
                        return
                    last = now
                self.stopping.wait(self.interval)
        finally:
            with contextlib.suppress(Exception):
                d.close()

    def result(self, timeout):
        self.join(timeout)
        self.stopping.set()
        return self.seen


def wait_for(predicate, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return None

def stop_run(proc, run_id):
    """Stops a target's run: the program first, then whatever else carries the run's id."""
    pids = run_pids(proc.pid, run_id)
    harness.stop_pids([proc.pid], proc, grace=3)
    harness.stop_pids([p for p in pids if p != proc.pid], grace=2)
