#!/usr/bin/env bash
# Checks the sources' formatting, builds everything and runs every test: the
# program, the unit, shell and end-to-end tests under AddressSanitizer and UndefinedBehaviorSanitizer; the Debian package
# from a Release build with Debian's flags; the unit tests under ThreadSanitizer;
# short runs of the fuzz targets; the Windows cross build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

# Every C++ file as clang-format makes it with the repository's .clang-format.
bash tools/check-format.sh

jobs=$(nproc)
# The sanitized build runs every Linux test; an unsanitized `default` build would
# only repeat them (the package below is the optimised build, warnings as errors).
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

package_status=0
PYTHONDONTWRITEBYTECODE=1 bash tests/package/test_package.sh build-package || package_status=$?
[ "$package_status" -eq 0 ] || [ "$package_status" -eq 77 ] || exit "$package_status"

# Unit and client tests under ThreadSanitizer.
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

# A few seconds of every fuzz target, from the seed corpus; tools/fuzz.sh runs longer.
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"

# Windows cross build: the core's and the HTTP client's tests under Wine, the
# program's start and its resources, the installer. The build's wineserver (test discovery at
# build time starts it too) is ended however this part ends.
windows_status=0
{ cmake --preset windows && cmake --build --preset windows -j "$jobs" && ctest --preset windows -j "$jobs"; } ||
    windows_status=$?
tools/wine-run.sh build-windows/wine --stop
[ "$windows_status" -eq 0 ] || exit "$windows_status"
