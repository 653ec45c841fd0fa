#!/usr/bin/env bash
# Benchmark: Brikolt against a bare WebKitGTK window (the floor) and Chromium
# in app mode, on loopback and behind a delaying proxy, plus the update
# check's cost. Headless (Xvfb); not part of the tests. Takes a few minutes.
#   tools/bench.sh [--runs N] [--far-runs N] [--idle-s S] [--out FILE] [--json FILE] ...
# (options go to bench/bench.py). BENCH_BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
if ! dpkg-query -W -f='${Status}' chromium 2>/dev/null | grep -q "install ok installed"; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends chromium >/dev/null
fi

build="${BENCH_BUILD_DIR:-build-bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIKOLT_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target brikolt bench_floor bench_update_check
exec /usr/bin/python3 bench/bench.py --build "$build" "$@"
