"""The benchmark's report: Markdown tables of medians and ratios from the raw figures."""

import contextlib
import json
import os
import platform
import statistics
import subprocess

from bench_measure import label

CHROMIUM = "/usr/bin/chromium"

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


def headline(data, local, far, names, rtt, held=None):
    """The ratios the program is judged by, first."""
    if "brikolt" not in names or "floor" not in names or not (local.get("brikolt") or far.get("brikolt")):
        return []

    def r(key, target="brikolt", per=local, other="floor"):
        return ratio(med(per[target], key), med(per[other], key))

    def also(key, per=local):
        return f" (before: {r(key, 'before', per)})" if "before" in names else ""

    out = [f"Headline, Brikolt ÷ floor{', ' + held if held else ''}:", ""]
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


def loopback_table(data, names, per, pairs, title):
    def row(title, key, unit, digits=0):
        cells = [fmt(med(per[n], key), unit, digits) for n in names]
        rs = [ratio(med(per[a], key), med(per[b], key)) for a, b in pairs]
        return f"| {title} | " + " | ".join(cells + rs) + " |"

    head = (f"| {title} | " + " | ".join([label(n) for n in names] + [f"{label(a)} ÷ {label(b)}" for a, b in pairs])
            + " |")
    lines = [head, "|" + "---|" * (1 + len(names) + len(pairs)),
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
    gaps = [r["paint_gap_ms"] for n in names for r in per[n] if "paint_gap_ms" in r]
    if gaps:
        lines += [f"First paint: the screen read every {data.get('paint_poll_ms', 5):g} ms from the window's "
                  f"mapping; median time between the read that saw the login page and the one before it "
                  f"{statistics.median(gaps):.1f} ms (max {max(gaps):.1f} ms).", ""]
    return lines


def report(data):
    names = data["targets"]
    local = {n: [r for r in data["loopback"] if r["target"] == n and "error" not in r] for n in names}
    pinned = {n: [r for r in data.get("pinned", []) if r["target"] == n and "error" not in r] for n in names}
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
    if any(pinned.values()):
        lines += headline(data, pinned, {}, names, rtt, f"held to CPUs {data['pin']}")
    if data.get("soak"):
        lines += soak_report(data)

    mine = ("brikolt", "floor", "same-rules", "chromium")
    pairs = [(a, b) for a, b in [("brikolt", "floor"), ("brikolt", "same-rules"), ("brikolt", "chromium"),
                                 ("same-rules", "floor")] +
             [(n, f) for n in names if n not in mine for f in ("floor", "same-rules")]
             if a in names and b in names]
    if any(local.values()):
        lines += loopback_table(data, names, local, pairs, "loopback, free")
    if any(pinned.values()):
        lines += [f"The same starts with every target held to CPUs {data['pin']} (taskset):", ""]
        lines += loopback_table(data, names, pinned, pairs, f"loopback, CPUs {data['pin']}")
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

