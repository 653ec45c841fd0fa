#!/usr/bin/env bash
# Builds Brikolt and takes the README's screenshots of its bars and questions
# into docs/screenshots/ (tools/screenshots.py; its arguments pass through).
#   tools/screenshots.sh                  every state
#   tools/screenshots.sh question-update  only that one
#   tools/screenshots.sh --list           the states' names
#   tools/screenshots.sh --dark           every state in the dark theme, into docs/screenshots/dark/
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
# The build the end-to-end tests run, as for tools/run.sh --standin.
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target brikolt
exec /usr/bin/python3 tools/screenshots.py "$@"
