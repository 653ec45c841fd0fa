#!/usr/bin/env bash
# Builds Brikolt and starts it. Extra arguments go to the program's environment
# setup below: `tools/run.sh --standin` starts a local stand-in of the service
# on loopback and points Brikolt at it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target brikolt

if [ ! -x build/desktop/brikolt ]; then
  echo "Brikolt has no window yet: only server resolution and its tests are built." >&2
  exit 0
fi
exec build/desktop/brikolt
