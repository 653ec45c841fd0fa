#!/usr/bin/env bash
# Builds Brikolt and starts it.
#   tools/run.sh                      start it as a user would
#   tools/run.sh --standin            start a local stand-in of the service on
#                                     127.0.0.1 and point Brikolt at it
#   tools/run.sh --standin --screenshot shot.png
#                                     no desktop at hand: run it on a virtual
#                                     display for a few seconds and save what
#                                     the window showed
set -euo pipefail
cd "$(dirname "$0")/.."

standin=0
screenshot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --standin) standin=1 ;;
    --screenshot) screenshot="$(realpath -m "$2")"; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

bash tools/install-deps.sh
# The test builds fall back to a server on loopback; a real run needs the shipped default.
preset=program build=build-program
if [ "$standin" = 1 ]; then preset=default build=build; fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target brikolt
program="$build/desktop/brikolt"

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

if [ "$standin" = 1 ]; then
  coproc STANDIN { exec /usr/bin/python3 tests/standin/standin.py --port 0 2>/dev/null; }
  pids+=("$STANDIN_PID")
  read -r line <&"${STANDIN[0]}"
  export ZUVOVAD_IZAVIZ="${line#listening on }"
  echo "stand-in of the service: $ZUVOVAD_IZAVIZ" >&2
fi

if [ -n "$screenshot" ]; then
  # A private X server and session bus just for this run, ended by PID below
  # together with the services that were started on that bus.
  display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -nolisten tcp -noreset -screen 0 1920x1080x24 >/dev/null 2>&1 &
  pids+=("$!")
  sleep 1
  DISPLAY="$display" openbox >/dev/null 2>&1 &
  pids+=("$!")
  { read -r bus; read -r buspid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  pids+=("$buspid")
  DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" NO_AT_BRIDGE=1 "$program" >/dev/null 2>&1 &
  pids+=("$!")
  sleep 8
  DISPLAY="$display" import -window root "$screenshot"
  echo "saved what the window showed to $screenshot" >&2
  for environ in /proc/[0-9]*/environ; do
    if { tr '\0' '\n' < "$environ"; } 2>/dev/null | grep -qxF "DBUS_SESSION_BUS_ADDRESS=$bus"; then
      pid="${environ#/proc/}"; pids+=("${pid%/environ}")
    fi
  done
  exit 0
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here. Run tools/run.sh from a terminal of a desktop session, or see the" >&2
  echo "window headless with: tools/run.sh --standin --screenshot brikolt.png" >&2
fi
"$program"
