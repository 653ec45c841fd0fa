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

# Windows cross build: the core's tests under Wine. The build's wineserver is
# ended however this part ends (test discovery at build time starts it too).
trap 'tools/wine-run.sh build-windows/wine --stop' EXIT
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
