#!/usr/bin/env bash
# Takes a picture of the real snowfall window under a private Xvfb and writes docs/screenshot.png.
# Usage: scripts/screenshot.sh [wait-ms]   (how long the snow falls first; default 1500)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
cmake --preset default >/dev/null
cmake --build --preset default --target snowfall window_screenshot -j2
mkdir -p docs
build/default/tools/window_screenshot build/default/app/snowfall docs/screenshot.png "${1:-1500}"
echo "wrote docs/screenshot.png" >&2
