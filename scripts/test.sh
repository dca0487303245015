#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite: the normal build,
# then the same suite under AddressSanitizer + UndefinedBehaviorSanitizer and under
# ThreadSanitizer (window tests included), then the Windows build with its tests under Wine,
# then the web page with its tests in headless Chromium, then the raster fuzzer for a minute,
# then the style and static checks (scripts/lint.sh), then what a user gets: the release build
# without the test packages, its install and its .deb (scripts/check-release.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
# ci is the default build with the whole suite; the default test preset leaves out the soak.
for preset in ci asan tsan windows web; do
  echo "=== $preset ===" >&2
  cmake --workflow --preset "$preset"
done
echo "=== fuzz ===" >&2
scripts/fuzz.sh 60
echo "=== lint ===" >&2
scripts/lint.sh
echo "=== release ===" >&2
scripts/check-release.sh build/default
