#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite: the normal build,
# then the same suite under AddressSanitizer + UndefinedBehaviorSanitizer and under
# ThreadSanitizer (window tests included), then the raster fuzzer for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)
for preset in default asan tsan; do
  echo "=== $preset ===" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
echo "=== fuzz ===" >&2
scripts/fuzz.sh 60
