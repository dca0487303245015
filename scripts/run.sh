#!/usr/bin/env bash
# Installs what is missing, builds snowfall and runs it in a window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default --target snowfall -j"$(nproc)"
exec build/default/app/snowfall
