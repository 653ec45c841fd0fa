#!/usr/bin/env bash
# Builds everything and runs every test: unit, shell and end-to-end tests,
# then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=$(nproc)
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

# Windows cross build: the core's and the HTTP client's tests under Wine, the
# program's start and its resources. The build's wineserver (test discovery at
# build time starts it too) is ended however this part ends.
windows_status=0
{ cmake --preset windows && cmake --build --preset windows -j "$jobs" && ctest --preset windows -j "$jobs"; } ||
    windows_status=$?
tools/wine-run.sh build-windows/wine --stop
[ "$windows_status" -eq 0 ] || exit "$windows_status"
