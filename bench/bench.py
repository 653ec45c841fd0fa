#!/usr/bin/python3
"""Start-up, memory and idle cost of Brikolt against a bare WebKitGTK window
(the floor), the same window keeping the program's start-up order (the
same-rules floor) and a browser in app mode, on a private X server, all against
the local stand-in of the service on loopback; then the same start with the
stand-in behind a delaying proxy; then the update check's cost against
hostile servers. With --soak, instead: a long walk through heavy pages and an
idle spell with the window minimised, memory and CPU recorded over time.
Run through tools/bench.sh, which builds what it needs.

Targets are interleaved in every round (the order rotates), so drift in the
machine's load hits all of them alike. Nothing here leaves loopback.
"""

import argparse
import contextlib
import json
import os
import platform
import select
import shutil
import socket
import statistics
import subprocess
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
CHROMIUM = "/usr/bin/chromium"
RUN_VAR = "BRIKOLT_BENCH_RUN"
TICK = os.sysconf("SC_CLK_TCK")
# The tests' stand-in plus the soak run's heavy pages; the service's own paths are the same.
harness.STANDIN = os.path.join(HERE, "soak_standin.py")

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


# --------------------------------------------------------------------------
# targets


class Targets:
    def __init__(self, build, session, profile_root, others=None):
        self.build = build
        self.others = others or {}
        self.session = session
        self.profile_root = profile_root
        self.count = 0

    def command(self, name, url, profile):
        if name == "brikolt":
            return [os.path.join(self.build, "desktop", "brikolt")], {"ZUVOVAD_IZAVIZ": url}
        if name in self.others:
            return [self.others[name]], {"ZUVOVAD_IZAVIZ": url}
        if name == "floor":
            return [os.path.join(self.build, "bench", "bench_floor"), url + "/prihlaseni"], {}
        if name == "same-rules":
            return [os.path.join(self.build, "bench", "bench_floor"), "--same-rules", url + "/prihlaseni"], {}
        if name == "chromium":
            return [CHROMIUM, "--no-sandbox", f"--user-data-dir={profile}/chromium",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--no-first-run", "--no-default-browser-check", "--disable-default-apps",
                    "--disable-domain-reliability", "--password-store=basic", "--no-pings",
                    # Every name but loopback fails to resolve, so nothing else is reached.
                    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                    "--window-size=1320,860", f"--app={url}/prihlaseni"], {}
        raise ValueError(name)

    def start(self, name, url):
        self.count += 1
        # Unique across benchmarks running at once: stopping a run stops whatever carries its id.
        run_id = f"{os.getpid()}-{name}-{self.count}"
        env = dict(self.session.env)
        env.update(self.session.new_home(f"bench-{run_id}"))
        env[RUN_VAR] = run_id
        args, extra = self.command(name, url, env["HOME"])
        env.update(extra)
        log = open(os.path.join(self.session.logs, f"{run_id}.log"), "wb")
        t0 = time.time()
        proc = subprocess.Popen(args, stdout=log, stderr=log, stdin=subprocess.DEVNULL, env=env,
                                preexec_fn=harness._die_with_parent)
        log.close()
        return proc, run_id, t0

    @staticmethod
    def stop(proc, run_id):
        pids = run_pids(proc.pid, run_id)
        harness.stop_pids([proc.pid], proc, grace=3)
        harness.stop_pids([p for p in pids if p != proc.pid], grace=2)


# --------------------------------------------------------------------------
# one start


def wait_for(predicate, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return None


def one_start(targets, watch, standin, name, url, settle, idle, proxy_log=None, paint_poll=0.005):
    standin.clear()
    proxy_mark = len(proxy_log.events()) if proxy_log else 0
    proc, run_id, t0 = targets.start(name, url)
    paint = PaintWatch(targets.session.display, watch, t0, paint_poll)
    paint.start()
    result = {"target": name}
    try:
        login = wait_for(lambda: standin.requests("/prihlaseni"), 30)
        page = wait_for(lambda: [r for r in standin.reports("page") if r["value"] == "prihlaseni"], 15)
        mapped = wait_for(lambda: watch.first_after(t0), 10)
        painted = paint.result(max(0.0, t0 + 30 - time.time()))
        if not login:
            result["error"] = "no /prihlaseni request"
            return result
        result["login_ms"] = (login[0]["time"] - t0) * 1000
        if page:
            result["loaded_ms"] = (page[0]["time"] - t0) * 1000
            result["request_to_load_ms"] = result["loaded_ms"] - result["login_ms"]
        if mapped:
            result["mapped_ms"] = (mapped - t0) * 1000
        if painted:
            result["paint_ms"] = (painted - t0) * 1000
            result["request_to_paint_ms"] = result["paint_ms"] - result["login_ms"]
            if paint.gap is not None:
                result["paint_gap_ms"] = paint.gap * 1000
        result["paint_reads"] = paint.reads
        result["routes_before_login"] = [e["route"] for e in standin.requests() if e["seq"] < login[0]["seq"]]
        probes = standin.requests("/healthz")
        if probes:
            result["healthz_ms"] = (probes[0]["time"] - t0) * 1000
            result["order_ok"] = probes[0]["seq"] < login[0]["seq"]
        if proxy_log:
            # This start's connections only (the one before may still be saying goodbye).
            events = proxy_log.events()[proxy_mark:]
            own = {e[2] for e in events if e[0] == "accept"}
            result["timeline"] = [[round((e[1] - t0) * 1000, 1), e[0], e[2], *e[3:]] for e in events if e[2] in own]
            accepts = [e[1] for e in events if e[0] == "accept" and e[1] <= login[0]["time"]]
            result["connections_before_login"] = len(accepts)
            if accepts:
                result["first_connection_ms"] = (accepts[0] - t0) * 1000
            result.update(timeline_summary(result["timeline"]))
        if settle:
            time.sleep(max(0.0, t0 + settle - time.time()))
            pids = run_pids(proc.pid, run_id)
            per, per_uss, per_dirty = {}, {}, {}
            for pid in pids:
                pss, private, dirty = memory_kib(pid)
                per[comm(pid)] = per.get(comm(pid), 0) + pss
                per_uss[comm(pid)] = per_uss.get(comm(pid), 0) + private
                per_dirty[comm(pid)] = per_dirty.get(comm(pid), 0) + dirty
            result["pss_kib"] = sum(per.values())
            result["uss_mib"] = sum(per_uss.values()) / 1024
            result["dirty_mib"] = sum(per_dirty.values()) / 1024
            result["pss_by_process"] = per
            result["uss_by_process"] = per_uss
            result["dirty_by_process"] = per_dirty
            result["processes"] = len(pids)
        if idle:
            start = {p: cpu_ticks(p) for p in run_pids(proc.pid, run_id)}
            time.sleep(idle)
            used = 0
            for p in run_pids(proc.pid, run_id):
                end = cpu_ticks(p)
                if end is not None:
                    used += end - (start.get(p) or 0)
            result["idle_cpu_ms"] = used * 1000 / TICK
        return result
    finally:
        paint.stopping.set()
        Targets.stop(proc, run_id)


def timeline_summary(timeline):
    """What the proxy saw of the login page's load, from the start's timeline (ms from exec;
    a request when it left the program, an answer when its last byte reached it): the
    login page's request and answer, the page's first report (its load), what went
    between them, and the connections opened up to the load."""
    requests = [e for e in timeline if e[1] == "request"]
    login = next((e for e in requests if e[4].split("?")[0] == "/prihlaseni"), None)
    load = next((e for e in requests if login and e[0] >= login[0] and e[4].startswith("/__report?")
                 and "page=prihlaseni" in e[4]), None)
    if not login or not load:
        return {}
    answer = next((e for e in timeline if e[1] == "response" and e[2] == login[2] and e[0] >= login[0]), None)
    out = {"wire_login_sent_ms": login[0], "wire_load_sent_ms": load[0],
           "connections_before_load": sum(1 for e in timeline if e[1] == "accept" and e[0] <= load[0]),
           "connections_login_to_load": sum(1 for e in timeline if e[1] == "accept" and login[0] < e[0] <= load[0]),
           "requests_login_to_load": sum(1 for e in requests if login[0] < e[0] < load[0])}
    if answer:
        out["wire_login_answered_ms"] = answer[0]
        out["answer_to_load_sent_ms"] = load[0] - answer[0]
    return out


def timeline_text(r):
    """One start's timeline up to the login page's first report, as table rows."""
    end = r.get("wire_load_sent_ms")
    rows = []
    for e in r.get("timeline", []):
        if end is not None and e[0] > end:
            break
        when, kind, conn = e[0], e[1], e[2]
        if kind == "accept":
            what = "new connection"
        elif kind == "request":
            what = f"{e[3]} {e[4].split('?')[0]}" + (" (its load report)" if when == end else "")
        elif kind == "response":
            what = f"answer {e[3]} complete"
        else:
            continue
        rows.append(f"| {when:,.0f} ms".replace(",", " ") + f" | {conn} | {what} |")
    return rows


class ProxyLog:
    """The delaying proxy as a child, with what it logged: connections, requests and their answers."""

    def __init__(self, upstream_port, rtt_ms, logdir):
        self.path = os.path.join(logdir, "proxy.log")
        self.out = open(self.path, "wb")
        self.proc = subprocess.Popen([PYTHON, os.path.join(HERE, "delay_proxy.py"), "--upstream",
                                      f"127.0.0.1:{upstream_port}", "--rtt-ms", str(rtt_ms)],
                                     stdout=self.out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                     preexec_fn=harness._die_with_parent)
        first = wait_for(lambda: self._text().split("\n", 1)[0] if "\n" in self._text() else None, 15)
        if not first or not first.startswith("listening on "):
            raise RuntimeError(f"proxy said {first!r}")
        self.url = first[len("listening on "):].strip()

    def _text(self):
        with open(self.path) as f:
            return f.read()

    def events(self):
        """Every event the proxy logged, as (kind, unix time, connection, details...)."""
        out = []
        for line in self._text().splitlines()[1:]:
            kind, when, conn, *rest = line.split(" ", 5)
            out.append((kind, float(when), int(conn), *rest))
        return out

    def stop(self):
        harness.stop_pids([self.proc.pid], self.proc)
        self.out.close()


# --------------------------------------------------------------------------
# soak: a long walk through heavy pages, then idle with the window minimised


def tree_sample(proc, run_id):
    """Memory (MiB) and CPU ticks per process of the target's tree, now."""
    pids = run_pids(proc.pid, run_id)
    pss = uss = dirty = 0
    ticks = {}
    for pid in pids:
        a, b, c = memory_kib(pid)
        pss, uss, dirty = pss + a, uss + b, dirty + c
        t = cpu_ticks(pid)
        if t is not None:
            ticks[pid] = t
    return {"pss_mib": pss / 1024, "uss_mib": uss / 1024, "dirty_mib": dirty / 1024, "processes": len(pids),
            "ticks": ticks}


def minimise(session, proc, run_id):
    """Minimises the target's main window through the window manager; True when it is hidden."""
    pids = set(run_pids(proc.pid, run_id))
    wins = [w for w in session.search_windows() if session.window_pid(w) in pids]
    if not wins:
        return False
    session.x("xdotool", "windowminimize", "--sync", str(wins[0]), check=False)
    return bool(wait_for(lambda: "_NET_WM_STATE_HIDDEN" in session.wm_state(wins[0]), 10))


def soak_run(session, targets, standin, name, args):
    """One target's soak: the walk, then the idle spell. Samples and a summary."""
    standin.clear()
    proc, run_id, t0 = targets.start(name, standin.url)
    out = {"target": name, "samples": []}

    def sample(phase, navigations):
        s = tree_sample(proc, run_id)
        s.update(t_s=time.time() - t0, phase=phase, navigations=navigations)
        out["samples"].append(s)
        return s

    try:
        if not wait_for(lambda: standin.requests("/prihlaseni"), 30):
            out["error"] = "no /prihlaseni request"
            return out
        walked, done = 0, False
        deadline = time.time() + 60 + 20 * args.soak_navigations
        while not done and time.time() < deadline:
            reports = standin.reports("soak")
            done = any(r["value"] == "done" for r in reports)
            walked = len(reports)
            sample("walk", walked)
            time.sleep(args.soak_sample_s)
        out["navigations"] = walked
        out["walk_s"] = time.time() - t0
        if not done:
            out["error"] = f"the walk stopped after {walked} pages"
            return out
        out["minimised"] = minimise(session, proc, run_id)
        # Idle from here: CPU over the whole spell, memory now and then.
        time.sleep(args.soak_settle_s)
        start = tree_sample(proc, run_id)["ticks"]
        idle_start = time.time()
        interval = min(30.0, max(1.0, args.soak_idle_min))  # ~60 samples, at most one in 30 s
        end = None
        while time.time() - idle_start < args.soak_idle_min * 60:
            time.sleep(min(interval, max(0.0, idle_start + args.soak_idle_min * 60 - time.time())))
            end = sample("idle", walked)["ticks"]
        spent = time.time() - idle_start
        used = sum(t - start.get(p, 0) for p, t in (end or {}).items())
        out["idle_s"] = spent
        out["idle_cpu_pct"] = used / TICK / spent * 100 if spent else None
        return out
    finally:
        Targets.stop(proc, run_id)
        for s in out["samples"]:
            s.pop("ticks", None)
        summarise_soak(out, args.soak_warmup)


def summarise_soak(out, warmup):
    """PSS (and private dirty) once warmed up, at the end of the walk and at the end of the
    idle spell; growth from the first to the others. Warmed up = the median over the samples
    taken while the walk's pages after the first `warmup` ones loaded, up to one round of
    the pages' variants later (the same documents as at the end of the walk)."""
    walk = [s for s in out["samples"] if s["phase"] == "walk"]
    idle = [s for s in out["samples"] if s["phase"] == "idle"]
    total = out.get("navigations") or 0
    warm = [s for s in walk if warmup <= s["navigations"] < warmup + SOAK_VARIANTS] or \
        [s for s in walk if s["navigations"] >= warmup][:1]
    last = [s for s in walk if s["navigations"] >= total - SOAK_VARIANTS]
    for key in ("pss_mib", "dirty_mib"):
        base = statistics.median(s[key] for s in warm) if warm else None
        walk_end = statistics.median(s[key] for s in last) if last else None
        idle_end = idle[-1][key] if idle else None
        after = [s[key] for s in walk + idle if s["navigations"] >= warmup]
        out[key] = {"warm": base, "walk_end": walk_end, "idle_end": idle_end,
                    "max": max(after) if after else None,
                    "walk_growth_pct": (walk_end / base - 1) * 100 if base and walk_end else None,
                    "idle_growth_pct": (idle_end / base - 1) * 100 if base and idle_end else None}


SOAK_VARIANTS = 8  # as bench/soak_standin.py


def write_soak_csv(path, runs):
    with open(path, "w") as f:
        f.write("target,t_s,phase,navigations,pss_mib,uss_mib,dirty_mib,processes\n")
        for run in runs:
            for s in run["samples"]:
                f.write(f"{run['target']},{s['t_s']:.1f},{s['phase']},{s['navigations']},{s['pss_mib']:.1f},"
                        f"{s['uss_mib']:.1f},{s['dirty_mib']:.1f},{s['processes']}\n")


def plot_soak(path, runs, warmup):
    """The curve as a PNG, when matplotlib is there (tools/bench.sh installs it); False if not."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return False
    fig, axes = plt.subplots(2, 1, figsize=(9, 6.5), sharex=True)
    for run in runs:
        t = [s["t_s"] / 60 for s in run["samples"]]
        for ax, key in zip(axes, ("pss_mib", "dirty_mib")):
            ax.plot(t, [s[key] for s in run["samples"]], label=label(run["target"]), linewidth=1.2)
        warm = next((s["t_s"] / 60 for s in run["samples"] if s["navigations"] >= warmup), None)
        idle = next((s["t_s"] / 60 for s in run["samples"] if s["phase"] == "idle"), None)
        for ax in axes:
            if warm is not None:
                ax.axvline(warm, color="grey", linestyle=":", linewidth=0.8)
            if idle is not None:
                ax.axvline(idle, color="grey", linestyle="--", linewidth=0.8)
    axes[0].set_ylabel("total PSS (MiB)")
    axes[1].set_ylabel("private dirty (MiB)")
    axes[1].set_xlabel("minutes from exec (dotted: warmed up; dashed: minimised, idle)")
    axes[0].legend(loc="lower right")
    for ax in axes:
        ax.grid(alpha=0.3)
    fig.suptitle("Soak: page walk, then idle minimised")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)
    return True


def soak_report(data):
    soak = data["soak"]
    lines = [f"Soak: a walk of {soak['navigations']} pages (each ~{soak['page_kib']:.0f} KiB of HTML, "
             f"{soak.get('rows', '?')} table rows, ~{soak['nodes']} elements, 6 images of 320 × 240 px), {soak['pause_ms']} ms on each after its load; warmed up after "
             f"{soak['warmup']} pages; then {soak['idle_min']:g} min idle with the window minimised.", "",
             "| soak | " + " | ".join(label(r["target"]) for r in soak["runs"]) + " |",
             "|" + "---|" * (1 + len(soak["runs"]))]

    def row(title, cell):
        return f"| {title} | " + " | ".join(cell(r) for r in soak["runs"]) + " |"

    def growth(v):
        return "–" if v is None else f"{v:+.1f} %"

    lines += [row("pages walked", lambda r: str(r.get("navigations", "–"))),
              row("walk took", lambda r: fmt(r.get("walk_s"), " s")),
              row("window minimised", lambda r: {True: "yes", False: "no"}.get(r.get("minimised"), "–"))]
    for key, what in (("pss_mib", "total PSS"), ("dirty_mib", "private dirty")):
        lines += [row(f"{what}, warmed up", lambda r: fmt(r[key]["warm"], " MiB", 1)),
                  row(f"{what}, end of walk (growth)", lambda r: f"{fmt(r[key]['walk_end'], ' MiB', 1)} "
                                                                f"({growth(r[key]['walk_growth_pct'])})"),
                  row(f"{what}, end of idle (growth)", lambda r: f"{fmt(r[key]['idle_end'], ' MiB', 1)} "
                                                                f"({growth(r[key]['idle_growth_pct'])})"),
                  row(f"{what}, highest after warm-up", lambda r: fmt(r[key]["max"], " MiB", 1))]
    lines += [row("CPU while minimised (% of one core)",
                  lambda r: "–" if r.get("idle_cpu_pct") is None else f"{r['idle_cpu_pct']:.2f} %")]
    errors = [f"{label(r['target'])}: {r['error']}" for r in soak["runs"] if r.get("error")]
    if errors:
        lines += ["", "Failed: " + "; ".join(errors)]
    return lines + [""]


def soak(args, session, targets, names):
    import soak_standin
    warmup = args.soak_warmup
    standin = session.standin(probes="off", login_redirect=f"/zatez?n=0&of={args.soak_navigations}"
                                                            f"&p={args.soak_pause_ms}&r={args.soak_rows}")
    runs = []
    for n in names:
        runs.append(soak_run(session, targets, standin, n, args))
        print(f"[soak] {json.dumps({k: v for k, v in runs[-1].items() if k != 'samples'})}", file=sys.stderr,
              flush=True)
    nodes = [int(r["value"]) for r in standin.reports("nodes")]
    return {"navigations": args.soak_navigations, "warmup": warmup, "pause_ms": args.soak_pause_ms,
            "idle_min": args.soak_idle_min, "page_kib": len(soak_standin.page_rows(0, args.soak_rows).encode()) / 1024,
            "nodes": f"{statistics.median(nodes):.0f}" if nodes else "?", "rows": args.soak_rows, "runs": runs}


# --------------------------------------------------------------------------
# the update check against hostile servers


class HostileServer(threading.Thread):
    """Answers GET /<case> the way a broken or hostile server might, until the client goes away."""

    CASES = {
        "endless": "an endless body inside one JSON string",
        "endless-after": "a whole document, then endless white space",
        "drip-body": "a body one byte every 0.5 s, never ending",
        "drip-headers": "headers one byte every 0.5 s, never ending",
    }

    def __init__(self):
        super().__init__(daemon=True)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.stopping = threading.Event()

    def run(self):
        self.sock.settimeout(0.2)
        while not self.stopping.is_set():
            try:
                conn, _ = self.sock.accept()
            except (socket.timeout, OSError):
                continue
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        # Each piece goes out as it is written, as from a real server, not
        # held back by Nagle's algorithm until the client's delayed ACK.
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with conn:
            try:
                request = conn.recv(4096).decode("latin-1")
                case = request.split(" ", 2)[1].lstrip("/")
                head = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
                if case == "drip-headers":
                    for b in head[:-2] + b"X-Slow: " + b"a" * 100000:
                        if self.stopping.wait(0.5):
                            return
                        conn.sendall(bytes([b]))
                    return
                conn.sendall(head)
                if case == "drip-body":
                    for b in b'{"version":"9.9.9","notes":"' + b"a" * 100000:
                        if self.stopping.wait(0.5):
                            return
                        conn.sendall(bytes([b]))
                    return
                first = b'{"version":"9.9.9","notes":"' if case == "endless" else b'{"version":"9.9.9"}'
                conn.sendall(first)
                filler = (b"a" if case == "endless" else b" ") * 65536
                deadline = time.monotonic() + 30
                while not self.stopping.is_set() and time.monotonic() < deadline:
                    conn.sendall(filler)
            except OSError:
                pass

    def stop(self):
        self.stopping.set()
        self.sock.close()


def update_check_cost(build):
    tool = os.path.join(build, "bench", "bench_update_check")
    server = HostileServer()
    server.start()
    rows = []
    try:
        for case, what in HostileServer.CASES.items():
            start = time.monotonic()
            out = subprocess.run([tool, f"http://127.0.0.1:{server.port}/{case}"], capture_output=True, text=True,
                                 timeout=60).stdout
            wall = (time.monotonic() - start) * 1000
            row = json.loads(out)
            row.update(case=case, what=what, process_ms=wall)
            rows.append(row)
    finally:
        server.stop()
    return rows


# --------------------------------------------------------------------------
# report


def asked_to_login(r, rtt):
    """Round trips from the program's probe leaving to /prihlaseni reaching the service:
    the probe leaves when its connection is opened, when that connection was opened for
    it, else half a round trip before it arrives over the connection opened earlier.
    Free of the web process's start-up time, which under load varies by far more than a
    round trip."""
    first = r.get("healthz_ms", r["login_ms"])
    conn = r.get("first_connection_ms")
    asked = conn if conn is not None and first - conn <= 2 * rtt else first - rtt / 2
    return {"x": (r["login_ms"] - asked) / rtt}


def med(rows, key):
    values = [r[key] for r in rows if key in r]
    return statistics.median(values) if values else None


def fmt(value, unit="", digits=0):
    if value is None:
        return "–"
    return f"{value:,.{digits}f}{unit}".replace(",", " ")


def ratio(a, b):
    if a is None or not b:
        return "–"
    return f"{a / b:.2f}×" if a / b >= 0.1 else f"{a / b:.2g}×"


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def machine():
    cpu = "?"
    with contextlib.suppress(OSError):
        with open("/proc/cpuinfo") as f:
            cpu = next((line.split(":", 1)[1].strip() for line in f if line.startswith("model name")), "?")
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return f"{os.cpu_count()} × {cpu}, {mem:.0f} GiB, {platform.platform()}"


def versions():
    out = {}
    with contextlib.suppress(Exception):
        out["webkitgtk"] = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True,
                                          text=True).stdout.strip()
    with contextlib.suppress(Exception):
        out["chromium"] = subprocess.run([CHROMIUM, "--version"], capture_output=True, text=True,
                                         timeout=20).stdout.strip()
    return out


def stripped_size(path):
    if not os.path.exists(path):
        return None
    tmp = path + ".stripped"
    subprocess.run(["strip", "-o", tmp, path], check=True)
    size = os.path.getsize(tmp)
    os.unlink(tmp)
    return size


def headline(data, local, far, names, rtt):
    """The ratios the program is judged by, first."""
    if "brikolt" not in names or "floor" not in names or not (local.get("brikolt") or far.get("brikolt")):
        return []

    def r(key, target="brikolt", per=local, other="floor"):
        return ratio(med(per[target], key), med(per[other], key))

    def also(key, per=local):
        return f" (before: {r(key, 'before', per)})" if "before" in names else ""

    out = ["Headline, Brikolt ÷ floor:", ""]
    if local.get("brikolt"):
        out += [f"- loopback, exec → /prihlaseni requested: **{r('login_ms')}**{also('login_ms')}",
                f"- loopback, total PSS: **{r('pss_mib')}**{also('pss_mib')}; private dirty: "
                f"**{r('dirty_mib')}**{also('dirty_mib')}"]
        if local.get("same-rules"):
            out.append(f"- loopback, ÷ same-rules floor: login page loaded **{r('loaded_ms', other='same-rules')}**, "
                       f"first paint **{r('paint_ms', other='same-rules')}**; the same-rules floor ÷ floor: "
                       f"loaded {r('loaded_ms', 'same-rules')}, first paint {r('paint_ms', 'same-rules')}")
        if "chromium" in names:
            out.append(f"- against Chromium: /prihlaseni {r('login_ms', other='chromium')}, "
                       f"login page loaded {r('loaded_ms', other='chromium')}, "
                       f"first paint {r('paint_ms', other='chromium')}, PSS {r('pss_mib', other='chromium')}")
    if far.get("brikolt") and far.get("floor"):
        def extra(n):
            total = (med(far[n], "login_ms") - med(far["floor"], "login_ms")) / rtt
            probe = med([asked_to_login(x, rtt) for x in far[n]], "x")
            return (f"**{total:+.2f}** round trips (difference of medians from exec); "
                    f"its probe leaving → /prihlaseni {probe:.2f} round trips")
        out.append(f"- far away, /prihlaseni after the floor's: {extra('brikolt')}"
                   + (f"; before: {extra('before')}" if far.get("before") else ""))
    return out + [""]


def report(data):
    names = data["targets"]
    local = {n: [r for r in data["loopback"] if r["target"] == n and "error" not in r] for n in names}
    far = {n: [r for r in data["delayed"] if r["target"] == n and "error" not in r] for n in names}
    rtt = data["rtt_ms"]
    lines = [f"Machine: {data['machine']}", f"Versions: {json.dumps(data['versions'])}",
             f"Load (1/5/15 min) at start: {data['load_start']}; at end: {data['load_end']}"]
    if data["loopback"] or data["delayed"]:
        runs = [f"{data['runs']} on loopback" if data["loopback"] else "",
                f"{data['far_runs']} far away" if data["delayed"] and "far_runs" in data else ""]
        lines.append(f"Runs per target: {', '.join(r for r in runs if r) or data['runs']} (medians)"
                     + (f"; idle CPU over {data['idle_s']} s in {data['idle_runs']} run(s) each"
                        if data["loopback"] else ""))
    lines.append("")

    lines += headline(data, local, far, names, rtt)
    if data.get("soak"):
        lines += soak_report(data)

    mine = ("brikolt", "floor", "same-rules", "chromium")
    pairs = [(a, b) for a, b in [("brikolt", "floor"), ("brikolt", "same-rules"), ("brikolt", "chromium"),
                                 ("same-rules", "floor")] +
             [(n, f) for n in names if n not in mine for f in ("floor", "same-rules")]
             if a in names and b in names]
    if not any(local.values()):
        pairs = []

    def row(title, key, unit, digits=0, per=local):
        cells = [fmt(med(per[n], key), unit, digits) for n in names]
        rs = [ratio(med(per[a], key), med(per[b], key)) for a, b in pairs]
        return f"| {title} | " + " | ".join(cells + rs) + " |"

    head = ("| loopback | " + " | ".join([label(n) for n in names] + [f"{label(a)} ÷ {label(b)}" for a, b in pairs])
            + " |")
    if any(local.values()):
        lines += [head, "|" + "---|" * (1 + len(names) + len(pairs)),
              row("exec → window mapped", "mapped_ms", " ms"),
              row("exec → /healthz requested", "healthz_ms", " ms"),
              row("exec → /prihlaseni requested", "login_ms", " ms"),
              row("exec → login page loaded (its first report)", "loaded_ms", " ms"),
              row("exec → login page's first paint (on screen)", "paint_ms", " ms"),
              row("/prihlaseni requested → loaded", "request_to_load_ms", " ms"),
              row("/prihlaseni requested → first paint", "request_to_paint_ms", " ms"),
              row("total PSS after load", "pss_mib", " MiB", 1),
              row("total USS (private pages) after load", "uss_mib", " MiB", 1),
              row("total private dirty pages after load", "dirty_mib", " MiB", 1),
              row("processes", "processes", ""),
              row("CPU while idle", "idle_cpu_ms", " ms"),
              "| stripped program | " + " | ".join([fmt(data["sizes"].get(n), " B") for n in names] +
                                                 [ratio(data["sizes"].get(a), data["sizes"].get(b))
                                                  for a, b in pairs]) + " |",
              ""]
        gaps = [r["paint_gap_ms"] for n in names for r in local[n] if "paint_gap_ms" in r]
        if gaps:
            lines += [f"First paint: the screen read every {data.get('paint_poll_ms', 5):g} ms from the window's "
                      f"mapping; median time between the read that saw the login page and the one before it "
                      f"{statistics.median(gaps):.1f} ms (max {max(gaps):.1f} ms).", ""]
    if far.get("brikolt") and far.get("floor"):
        lines += [f"Behind the delaying proxy ({rtt:g} ms round trip, one more per new connection):", "",
                  "| far away | " + " | ".join(label(n) for n in names) + " |", "|" + "---|" * (1 + len(names)),
                  "| exec → /prihlaseni requested | " + " | ".join(fmt(med(far[n], "login_ms"), " ms") for n in names)
                  + " |",
                  "| exec → login page loaded | " + " | ".join(fmt(med(far[n], "loaded_ms"), " ms") for n in names)
                  + " |",
                  "| exec → login page's first paint | " + " | ".join(fmt(med(far[n], "paint_ms"), " ms")
                                                                   for n in names) + " |",
                  "| exec → /healthz requested | " + " | ".join(fmt(med(far[n], "healthz_ms"), " ms")
                                                             for n in names) + " |",
                  "| exec → first connection | " + " | ".join(fmt(med(far[n], "first_connection_ms"), " ms")
                                                           for n in names) + " |",
                  "| /healthz → /prihlaseni (round trips) | " + " | ".join(
                      fmt(med([{"x": (r["login_ms"] - r["healthz_ms"]) / rtt} for r in far[n] if "healthz_ms" in r],
                              "x"), "", 2) for n in names) + " |",
                  "| first connection → /healthz (round trips) | " + " | ".join(
                      fmt(med([{"x": (r["healthz_ms"] - r["first_connection_ms"]) / rtt} for r in far[n]
                               if "healthz_ms" in r and "first_connection_ms" in r], "x"), "", 2) for n in names) + " |",
                  "| probe leaves → /prihlaseni (round trips) | " + " | ".join(
                      fmt(med([asked_to_login(r, rtt) for r in far[n] if "healthz_ms" in r], "x"), "", 2)
                      for n in names) + " |",
                  "| connections opened before /prihlaseni | " +
                  " | ".join(fmt(med(far[n], "connections_before_login"), "", 1) for n in names) + " |",
                  "| /prihlaseni requested → loaded (round trips) | " + " | ".join(
                      fmt(med([{"x": r["request_to_load_ms"] / rtt} for r in far[n] if "request_to_load_ms" in r],
                              "x"), "", 2) for n in names) + " |",
                  "| /prihlaseni leaves → its answer is in (round trips, on the wire) | " + " | ".join(
                      fmt(med([{"x": (r["wire_login_answered_ms"] - r["wire_login_sent_ms"]) / rtt} for r in far[n]
                               if "wire_login_answered_ms" in r], "x"), "", 2) for n in names) + " |",
                  "| answer in → load report leaves (in the window) | " + " | ".join(
                      fmt(med(far[n], "answer_to_load_sent_ms"), " ms") for n in names) + " |",
                  "| … its slowest start | " + " | ".join(
                      fmt(max((r["answer_to_load_sent_ms"] for r in far[n] if "answer_to_load_sent_ms" in r),
                              default=None), " ms") for n in names) + " |",
                  "| other requests between /prihlaseni and the load report | " +
                  " | ".join(fmt(med(far[n], "requests_login_to_load"), "", 1) for n in names) + " |",
                  "| connections opened before the load report | " +
                  " | ".join(fmt(med(far[n], "connections_before_load"), "", 1) for n in names) + " |",
                  ""]
        lines += [f"Per request, as the proxy saw it: the start with the median /prihlaseni requested → loaded "
                  f"of each target (ms from exec; a request when it left the window, an answer when its last "
                  f"byte reached it; connections numbered as the proxy accepted them):", ""]
        for n in names:
            timed = sorted((r for r in far[n] if "request_to_load_ms" in r and r.get("timeline")),
                           key=lambda r: r["request_to_load_ms"])
            if not timed:
                continue
            r = timed[(len(timed) - 1) // 2]
            lines += [f"{label(n)} (round {r['round'] + 1}; requested → loaded {r['request_to_load_ms']:.0f} ms):", "",
                      "| when | connection | what |", "|---|---|---|"] + timeline_text(r) + [""]
        far_pairs = [(n, "floor") for n in names if n not in ("floor", "chromium")]
        far_pairs += [(n, "same-rules") for n in names if n not in mine] + [("brikolt", "same-rules")]
        for n, base in far_pairs:
            if not far.get(n) or not far.get(base):
                continue
            for key, what in (("login_ms", "/prihlaseni requested"), ("loaded_ms", "login page loaded")):
                b, f = med(far[n], key), med(far[base], key)
                # Pairs from the same round, so that drift between rounds cancels.
                base_by_round = {r["round"]: r for r in far[base] if key in r}
                diffs = [(r[key] - base_by_round[r["round"]][key]) / rtt
                         for r in far[n] if r["round"] in base_by_round and key in r]
                if b is None or f is None or not diffs:
                    continue
                lines += [f"**{label(n)} − {label(base)}, {what}: {(b - f) / rtt:+.2f} round trips** (difference "
                          f"of medians from exec; per round: median {statistics.median(diffs):+.2f}, "
                          f"range {min(diffs):+.2f} … {max(diffs):+.2f})", ""]
        order = [r.get("order_ok") for r in data["delayed"] + data["loopback"] if "healthz_ms" in r]
        lines.append(f"The program's order /healthz before /prihlaseni kept in {sum(1 for o in order if o)} of "
                     f"{len(order)} starts.")
        lines.append("")
    if data.get("update_check"):
        lines += ["Update check against hostile servers (one process per case; the request as the program "
                  "makes it):", "",
                  "| case | time | outcome | body kept | RSS before | peak RSS |", "|---|---|---|---|---|---|"]
        for r in data["update_check"]:
            outcome = r["err"] or f"status {r['status']}, version {r['version'] or '–'}"
            lines.append(f"| {r['what']} | {fmt(r['ms'], ' ms')} | {outcome} | {fmt(r['body'], ' B')} | "
                         f"{fmt(r['rss_kib'] / 1024, ' MiB', 1)} | {fmt(r['hwm_kib'] / 1024, ' MiB', 1)} |")
        lines.append("")
    if local.get("brikolt"):
        for kind, what in (("pss", "PSS"), ("dirty", "private dirty")):
            lines.append(f"Where the memory sits (median {what} per process name, MiB):")
            lines.append("")
            procs = sorted({p for n in names for r in local[n] for p in r.get(f"{kind}_by_process", {})})
            lines += ["| process | " + " | ".join(label(n) for n in names) + " |", "|" + "---|" * (1 + len(names))]
            for p in procs:
                cells = []
                for n in names:
                    vals = [r[f"{kind}_by_process"].get(p, 0) / 1024 for r in local[n] if f"{kind}_by_process" in r]
                    cells.append(fmt(statistics.median(vals), "", 1) if vals and any(vals) else "")
                lines.append(f"| {p} | " + " | ".join(cells) + " |")
            lines.append("")
    return "\n".join(lines)


# --------------------------------------------------------------------------


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--build", default=os.path.join(REPO, "build-bench"))
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--far-runs", type=int, default=7, help="starts per target behind the proxy")
    p.add_argument("--rtt-ms", type=float, default=80)
    p.add_argument("--settle", type=float, default=8,
                   help="seconds after exec to measure memory (after the update check at 4 s)")
    p.add_argument("--idle-s", type=float, default=30)
    p.add_argument("--idle-runs", type=int, default=1, help="how many loopback starts also measure idle CPU")
    p.add_argument("--targets", default="brikolt,floor,same-rules,chromium")
    p.add_argument("--paint-poll-ms", type=float, default=5,
                   help="how often the screen is read for the login page's first paint")
    p.add_argument("--other", action="append", default=[], metavar="NAME=PATH",
                   help="another build of the program to compare, as target NAME (e.g. before=...)")
    p.add_argument("--skip", default="", help="comma list of phases to skip: loopback,far,update")
    p.add_argument("--soak", action="store_true",
                   help="only the soak: a walk through heavy pages, then idle with the window minimised")
    p.add_argument("--soak-targets", default="brikolt", help="targets of the soak, one after another")
    p.add_argument("--soak-navigations", type=int, default=300, help="pages in the walk")
    p.add_argument("--soak-warmup", type=int, help="pages walked before memory counts as warmed up "
                   "(default: a tenth of the walk, at least 8)")
    p.add_argument("--soak-rows", type=int, default=3000, help="rows of the table on each page (its DOM's size)")
    p.add_argument("--soak-pause-ms", type=int, default=300, help="time on each page after its load")
    p.add_argument("--soak-sample-s", type=float, default=2, help="memory sampled this often during the walk")
    p.add_argument("--soak-settle-s", type=float, default=10, help="wait after minimising before idle counts")
    p.add_argument("--soak-idle-min", type=float, default=60, help="minutes idle with the window minimised")
    p.add_argument("--soak-csv", help="the curve as CSV (default: soak.csv in the build folder)")
    p.add_argument("--soak-png", help="the curve as PNG (default: soak.png in the build folder)")
    p.add_argument("--json", help="write the raw figures here")
    p.add_argument("--out", help="write the report (Markdown) here too")
    p.add_argument("--report-from", metavar="JSON", help="only print the report of figures written by --json")
    args = p.parse_args(argv)
    if args.report_from:
        with open(args.report_from) as f:
            print(report(json.load(f)))
        return
    names = [n for n in (args.soak_targets if args.soak else args.targets).split(",") if n]
    others = dict(o.split("=", 1) for o in args.other)
    names += [n for n in others if n not in names]
    if "chromium" in names and not shutil.which(CHROMIUM):
        sys.exit("chromium is not installed (tools/bench.sh installs it)")
    skip = set(args.skip.split(","))
    if args.soak:
        skip |= {"loopback", "far", "update"}
        if args.soak_warmup is None:
            args.soak_warmup = max(SOAK_VARIANTS, args.soak_navigations // 10)

    floor_size = stripped_size(os.path.join(args.build, "bench", "bench_floor"))
    data = {"targets": names, "runs": args.runs, "far_runs": args.far_runs, "rtt_ms": args.rtt_ms, "idle_s": args.idle_s,
            "idle_runs": args.idle_runs, "paint_poll_ms": args.paint_poll_ms, "machine": machine(),
            "versions": versions(), "load_start": loadavg(), "loopback": [], "delayed": [],
            "sizes": {"brikolt": stripped_size(os.path.join(args.build, "desktop", "brikolt")),
                      "floor": floor_size, "same-rules": floor_size,
                      "chromium": os.path.getsize("/usr/lib/chromium/chromium")
                      if os.path.exists("/usr/lib/chromium/chromium") else None}}

    with harness.HeadlessSession() as session:
        watch = MapWatch(session.display)
        watch.start()
        standin = session.standin(probes="off")
        targets = Targets(args.build, session, session.tmp, others)
        poll = args.paint_poll_ms / 1000
        try:
            if args.soak:
                data["soak"] = soak(args, session, targets, names)
            if "loopback" not in skip:
                for r in range(args.runs):
                    order = names[r % len(names):] + names[:r % len(names)]
                    for n in order:
                        res = one_start(targets, watch, standin, n, standin.url, args.settle,
                                        args.idle_s if r < args.idle_runs else 0, paint_poll=poll)
                        res["round"] = r
                        if "pss_kib" in res:
                            res["pss_mib"] = res["pss_kib"] / 1024
                        data["loopback"].append(res)
                        print(f"[loopback {r + 1}/{args.runs}] {json.dumps(res)}", file=sys.stderr, flush=True)
            if "far" not in skip:
                proxy = ProxyLog(standin.port, args.rtt_ms, session.logs)
                try:
                    for r in range(args.far_runs):
                        order = names[r % len(names):] + names[:r % len(names)]
                        for n in order:
                            res = one_start(targets, watch, standin, n, proxy.url, 0, 0, proxy, paint_poll=poll)
                            res["round"] = r
                            data["delayed"].append(res)
                            print(f"[far {r + 1}/{args.far_runs}] {json.dumps(res)}", file=sys.stderr, flush=True)
                finally:
                    proxy.stop()
        finally:
            watch.close()
    if "update" not in skip:
        data["update_check"] = update_check_cost(args.build)
    data["load_end"] = loadavg()
    if data.get("soak"):
        csv = args.soak_csv or os.path.join(args.build, "soak.csv")
        png = args.soak_png or os.path.join(args.build, "soak.png")
        write_soak_csv(csv, data["soak"]["runs"])
        data["soak"]["csv"] = csv
        if plot_soak(png, data["soak"]["runs"], args.soak_warmup):
            data["soak"]["png"] = png
    text = report(data)
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(data, f, indent=1)


if __name__ == "__main__":
    main()
