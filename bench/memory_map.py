#!/usr/bin/python3
"""Where two targets' memory differs, mapping by mapping: starts each target as
bench.py does (fresh home, the stand-in on loopback, private X server), waits for
the login page and then until --settle s after exec, reads /proc/PID/smaps of
every process of its tree, and prints per process kind the mappings (a library,
[heap], anonymous memory, ...) whose PSS or private dirty differ most between
the targets (medians over --runs interleaved starts). Extra libraries show as
mappings the other target lacks.

  bench/memory_map.py --build build-bench [--targets brikolt,floor] [--other NAME=PATH] [--runs 3]
"""

import argparse
import collections
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import bench  # noqa: E402
from bench import harness  # noqa: E402

FIELDS = ("Pss", "Private_Dirty", "Rss")
# The program and the floor are the same kind of process.
KIND = {"brikolt": "ui", "bench_floor": "ui"}


def mapping_name(line):
    parts = line.split(None, 5)
    path = parts[5].strip() if len(parts) > 5 else ""
    if not path:
        return "[anon]"
    if path.startswith("/memfd:"):
        return "[memfd]"
    return path.replace(" (deleted)", "")


def smaps(pid):
    """{mapping name: {field: KiB}} of one process, same names summed."""
    out = collections.defaultdict(lambda: dict.fromkeys(FIELDS, 0))
    name = None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                first = line.split(None, 1)[0]
                if not first.endswith(":"):  # "start-end perms offset dev inode path"
                    name = mapping_name(line)
                elif first[:-1] in FIELDS and name:
                    out[name][first[:-1]] += int(line.split()[1])
    except OSError:
        pass
    return out


def snapshot(proc, run_id):
    """{process kind: {mapping: {field: KiB}}} of a target's tree."""
    tree = collections.defaultdict(lambda: collections.defaultdict(lambda: dict.fromkeys(FIELDS, 0)))
    for pid in bench.run_pids(proc.pid, run_id):
        comm = bench.comm(pid)
        kind = KIND.get(comm, comm)
        for name, values in smaps(pid).items():
            for field, kib in values.items():
                tree[kind][name][field] += kib
    return tree


def one(targets, standin, name, settle):
    standin.clear()
    proc, run_id, t0 = targets.start(name, standin.url)
    try:
        ok = bench.wait_for(lambda: [r for r in standin.reports("page") if r["value"] == "prihlaseni"], 30)
        if not ok:
            raise RuntimeError(f"{name}: the login page did not load")
        time.sleep(max(0.0, t0 + settle - time.time()))
        return snapshot(proc, run_id)
    finally:
        bench.Targets.stop(proc, run_id)


def medians(snaps):
    kinds = {k for s in snaps for k in s}
    out = {}
    for kind in kinds:
        names = {n for s in snaps for n in s.get(kind, {})}
        out[kind] = {n: {f: statistics.median(s.get(kind, {}).get(n, {}).get(f, 0) for s in snaps) for f in FIELDS}
                     for n in names}
    return out


def report(med, a, b, top):
    lines = []
    for kind in sorted(set(med[a]) | set(med[b])):
        ma, mb = med[a].get(kind, {}), med[b].get(kind, {})
        total = {t: {f: sum(v[f] for v in m.values()) for f in FIELDS} for t, m in ((a, ma), (b, mb))}
        lines.append(f"\n{kind}: PSS {total[a]['Pss'] / 1024:.1f} vs {total[b]['Pss'] / 1024:.1f} MiB, "
                     f"private dirty {total[a]['Private_Dirty'] / 1024:.1f} vs {total[b]['Private_Dirty'] / 1024:.1f} MiB"
                     f" ({a} vs {b})")
        rows = []
        for n in set(ma) | set(mb):
            va, vb = ma.get(n), mb.get(n)
            d = {f: (va or {}).get(f, 0) - (vb or {}).get(f, 0) for f in FIELDS}
            only = f" (only {a})" if vb is None else f" (only {b})" if va is None else ""
            rows.append((abs(d["Pss"]) + abs(d["Private_Dirty"]), n + only, d, va or {}, vb or {}))
        rows.sort(reverse=True)
        lines.append(f"  {'ΔPSS':>8} {'Δdirty':>8} {'PSS ' + a:>12} {'PSS ' + b:>12}  mapping (KiB)")
        for _, n, d, va, vb in rows[:top]:
            if not d["Pss"] and not d["Private_Dirty"]:
                continue
            lines.append(f"  {d['Pss']:8.0f} {d['Private_Dirty']:8.0f} {va.get('Pss', 0):12.0f} "
                         f"{vb.get('Pss', 0):12.0f}  {n}")
    return "\n".join(lines)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(bench.REPO, "build-bench"))
    p.add_argument("--targets", default="brikolt,floor", help="two targets: the first is compared with the second")
    p.add_argument("--other", action="append", default=[], metavar="NAME=PATH")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--settle", type=float, default=8, help="seconds after exec to read the maps")
    p.add_argument("--top", type=int, default=25, help="mappings shown per process kind")
    p.add_argument("--json", help="write the medians here")
    args = p.parse_args()
    names = args.targets.split(",")
    if len(names) != 2:
        sys.exit("--targets takes two names")
    others = dict(o.split("=", 1) for o in args.other)
    snaps = {n: [] for n in names}
    with harness.HeadlessSession() as session:
        standin = session.standin(probes="off")
        targets = bench.Targets(args.build, session, session.tmp, others)
        for r in range(args.runs):
            for n in names[r % 2:] + names[:r % 2]:
                snaps[n].append(one(targets, standin, n, args.settle))
                print(f"[{r + 1}/{args.runs}] {n}", file=sys.stderr, flush=True)
    med = {n: medians(s) for n, s in snaps.items()}
    if args.json:
        with open(args.json, "w") as f:
            json.dump(med, f, indent=1)
    print(f"Medians of {args.runs} starts each, read {args.settle:g} s after exec; load {bench.loadavg()}")
    print(report(med, names[0], names[1], args.top))


if __name__ == "__main__":
    main()
