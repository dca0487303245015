#!/usr/bin/env bash
# Installs what is missing, builds snowfall and runs it in a window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
# The release build: the programs without the test tree, and a newer compiler's new warning
# stays a warning.
cmake --preset release >/dev/null
cmake --build --preset release --target snowfall -j"$(nproc)"
exec build/release/app/snowfall
