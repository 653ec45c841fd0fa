#!/usr/bin/env bash
# Runs a Windows test program under Wine, in a prefix of the build tree's own.
#   wine-run.sh STATE_DIR PROGRAM [ARGS...]   run PROGRAM (exit status passed on)
#   wine-run.sh STATE_DIR --stop              end the prefix's wineserver
# The first run creates the prefix and starts one persistent wineserver for it;
# later runs reuse both, which saves seconds per run. The server's stdio is
# detached so that callers reading the program's output through pipes see it
# end when the program does. It is ended after a quiet spell, so an
# interrupted test run leaves nothing behind for long: not by its own idle
# timer, which could end it just as a run had found it running (the program
# then dies in its first moments, without a word), but by a watcher that
# decides under the same lock as a run's start. Each run holds "busy" shared
# from that start until its program ends; the watcher ends the server only
# while no run holds it, and has not for the whole spell.
set -euo pipefail

state=$(realpath -m "$1")
shift
mkdir -p "$state"
export WINEPREFIX="$state/prefix"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No runtime installers for .NET or the HTML engine when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Test programs need no display.
unset DISPLAY WAYLAND_DISPLAY

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
pidfile="$state/wineserver.pid"
busy="$state/busy"
idle_seconds="${BRIKOLT_WINE_IDLE_SECONDS:-120}"

server_running() {
    local pid
    pid=$(cat "$pidfile" 2>/dev/null) || return 1
    [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = wineserver64 ]
}

# Ends the prefix's programs through their server, then the server itself,
# known by the PID recorded when it was started.
stop_server() {
    server_running || { rm -f "$pidfile"; return 0; }
    local pid
    pid=$(cat "$pidfile")
    "$wineserver" --kill 2>/dev/null || true
    for _ in $(seq 50); do
        [ -e "/proc/$pid" ] || break
        sleep 0.1
    done
    [ ! -e "/proc/$pid" ] || kill "$pid" 2>/dev/null || true
    rm -f "$pidfile"
}

# Ends the server known by PID $1 once no run has held "busy" for
# idle_seconds. The end is decided holding the start lock, so a run either
# finds the server gone and starts another, or holds "busy" first.
watch_idle() {
    local pid=$1 quiet=0
    while [ "$(cat "$pidfile" 2>/dev/null)" = "$pid" ] && server_running; do
        sleep 1
        if ! flock -n -x "$busy" true; then
            quiet=0
            continue
        fi
        quiet=$((quiet + 1))
        [ "$quiet" -ge "$idle_seconds" ] || continue
        exec 9>"$state/lock"
        flock 9
        if [ "$(cat "$pidfile" 2>/dev/null)" = "$pid" ] && flock -n -x "$busy" true; then
            stop_server
            exit 0
        fi
        flock -u 9
        exec 9>&-
        quiet=0
    done
}

exec 9>"$state/lock"
flock 9
if [ "${1:-}" = --stop ]; then
    stop_server
    exit 0
fi
if ! server_running; then
    mkdir -p "$WINEPREFIX"
    # Neither the server nor the system programs keep the start lock: a run
    # that failed here would leave it held by them for good.
    setsid "$wineserver" --foreground --persistent </dev/null >/dev/null 2>&1 9>&- &
    echo $! >"$pidfile"
    (
        exec 9>&-
        watch_idle "$(cat "$pidfile")"
    ) </dev/null >/dev/null 2>&1 &
    # The first program of a new server session starts the prefix's system
    # programs, which inherit its stdio: let that be wineboot, detached, and
    # not the caller's program, whose pipes would then never close.
    init=--init
    [ ! -f "$WINEPREFIX/.brikolt-ready" ] || init=
    "$wine" wineboot $init </dev/null >/dev/null 2>&1 9>&-
    touch "$WINEPREFIX/.brikolt-ready"
fi
# Held by the program (and what it starts) until it ends.
exec 8>"$busy"
flock -s 8
flock -u 9
exec 9>&-

exec "$wine" "$@"
