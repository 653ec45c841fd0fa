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
import json
import os
import shutil
import subprocess
import sys
import time

from bench_measure import (HERE, PYTHON, REPO, RUN_VAR, TICK, MapWatch, PaintWatch, comm, cpu_ticks, harness,
                           memory_kib, run_pids, stop_run, wait_for)
from bench_report import CHROMIUM, loadavg, machine, report, stripped_size, versions
from bench_soak import SOAK_VARIANTS, plot_soak, soak, write_soak_csv
from bench_update import update_check_cost

# The tests' stand-in plus the soak run's heavy pages; the service's own paths are the same.
harness.STANDIN = os.path.join(HERE, "soak_standin.py")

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

    def start(self, name, url, pin=None):
        """Starts a target; with pin (a CPU list), the same wrapper holds every target to those CPUs."""
        self.count += 1
        # Unique across benchmarks running at once: stopping a run stops whatever carries its id.
        run_id = f"{os.getpid()}-{name}-{self.count}"
        env = dict(self.session.env)
        env.update(self.session.new_home(f"bench-{run_id}"))
        env[RUN_VAR] = run_id
        args, extra = self.command(name, url, env["HOME"])
        if pin:
            args = ["taskset", "--cpu-list", pin] + args
        env.update(extra)
        log = open(os.path.join(self.session.logs, f"{run_id}.log"), "wb")
        t0 = time.time()
        proc = subprocess.Popen(args, stdout=log, stderr=log, stdin=subprocess.DEVNULL, env=env,
                                preexec_fn=harness._die_with_parent)
        log.close()
        return proc, run_id, t0

    @staticmethod
    def stop(proc, run_id):
        stop_run(proc, run_id)

# --------------------------------------------------------------------------
# one start


def one_start(targets, watch, standin, name, url, settle, idle, proxy_log=None, paint_poll=0.005, pin=None):
    standin.clear()
    proxy_mark = len(proxy_log.events()) if proxy_log else 0
    proc, run_id, t0 = targets.start(name, url, pin)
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
    p.add_argument("--pin", default="0,1", help="every loopback start once more with each target held to these "
                   "CPUs (taskset's list); empty: free starts only")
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
            "versions": versions(), "load_start": loadavg(), "loopback": [], "pinned": [], "pin": args.pin, "delayed": [],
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
                # Free and pinned starts of every target alternate within a round, so that drift
                # in the machine's load hits both tables alike.
                phases = [("loopback", None)] + ([("pinned", args.pin)] if args.pin else [])
                for r in range(args.runs):
                    order = names[r % len(names):] + names[:r % len(names)]
                    for n in order:
                        for phase, pin in phases:
                            res = one_start(targets, watch, standin, n, standin.url, args.settle,
                                            args.idle_s if r < args.idle_runs and not pin else 0, paint_poll=poll,
                                            pin=pin)
                            res["round"] = r
                            if "pss_kib" in res:
                                res["pss_mib"] = res["pss_kib"] / 1024
                            data[phase].append(res)
                            print(f"[{phase} {r + 1}/{args.runs}] {json.dumps(res)}", file=sys.stderr, flush=True)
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
