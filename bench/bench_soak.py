"""The soak: a long walk through heavy pages, then an idle spell with the window minimised,
memory and CPU sampled over time."""

import json
import statistics
import sys
import time

from bench_measure import TICK, cpu_ticks, label, memory_kib, run_pids, stop_run, wait_for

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
        stop_run(proc, run_id)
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

