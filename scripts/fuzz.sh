#!/usr/bin/env bash
# Builds the raster fuzzer (clang, libFuzzer, ASan + UBSan) and runs it from the committed
# corpus for a bounded time. Any crash, sanitizer report or failed check fails the run; the
# input that caused it is left in build/fuzz/.
# Usage: scripts/fuzz.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=$(nproc)
((jobs > 2)) && jobs=2

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs"

# New inputs go to a scratch directory; the committed corpus is only read.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build/fuzz/tests/fuzz/raster_fuzz -max_total_time="$seconds" -max_len=256 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build/fuzz/ \
  "$scratch" tests/fuzz/corpus/raster
