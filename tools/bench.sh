#!/usr/bin/env bash
# Benchmark: Brikolt against a bare WebKitGTK window (the floor), the same
# window keeping the program's start-up order (the same-rules floor) and
# Chromium in app mode, on loopback (every start once free and once with the
# target held to two CPUs, --pin) and behind a delaying proxy, plus the
# update check's cost. Headless (Xvfb); not part of the tests. Takes a few minutes.
#   tools/bench.sh [--runs N] [--far-runs N] [--idle-s S] [--out FILE] [--json FILE] ...
#   tools/bench.sh --soak [--soak-navigations N] [--soak-idle-min M] ...   (an hour and more)
# (options go to bench/bench.py). BENCH_BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
# The browser to compare with, and the soak's plot.
missing=()
for pkg in chromium python3-matplotlib; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build="${BENCH_BUILD_DIR:-build-bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIKOLT_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target brikolt bench_floor bench_update_check
exec /usr/bin/python3 bench/bench.py --build "$build" "$@"
