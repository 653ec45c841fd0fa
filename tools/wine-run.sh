#!/usr/bin/env bash
# Runs a Windows test program under Wine, in a prefix of the build tree's own.
#   wine-run.sh STATE_DIR PROGRAM [ARGS...]   run PROGRAM (exit status passed on)
#   wine-run.sh STATE_DIR --stop              end the prefix's wineserver
# The first run creates the prefix and starts one persistent wineserver for it;
# later runs reuse both, which saves seconds per run. The server's stdio is
# detached so that callers reading the program's output through pipes see it
# end when the program does. It also ends by itself after a quiet spell, so an
# interrupted test run leaves nothing behind for long.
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
idle_seconds=120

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

exec 9>"$state/lock"
flock 9
if [ "${1:-}" = --stop ]; then
    stop_server
    exit 0
fi
if ! server_running; then
    mkdir -p "$WINEPREFIX"
    setsid "$wineserver" --foreground --persistent="$idle_seconds" </dev/null >/dev/null 2>&1 &
    echo $! >"$pidfile"
    # The first program of a new server session starts the prefix's system
    # programs, which inherit its stdio: let that be wineboot, detached, and
    # not the caller's program, whose pipes would then never close.
    init=--init
    [ ! -f "$WINEPREFIX/.brikolt-ready" ] || init=
    "$wine" wineboot $init </dev/null >/dev/null 2>&1
    touch "$WINEPREFIX/.brikolt-ready"
fi
flock -u 9
exec 9>&-

exec "$wine" "$@"
