#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite: the normal build,
# then the same suite under AddressSanitizer + UndefinedBehaviorSanitizer and under
# ThreadSanitizer (window tests included), then the Windows build with its tests under Wine,
# then the web page with its tests in headless Chromium, then the AppKit window built on
# GNUstep with its tests under Xvfb, then the raster fuzzer for a minute,
# then the style and static checks (scripts/lint.sh), then what a user gets: the release build
# without the test packages, its install and its .deb (scripts/check-release.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's name as it starts, its time as it ends, and every stage's time with the total at
# the end (CI's limit is 90 minutes).
start=$SECONDS
times=()
current=
stage() {
  local t=$SECONDS
  current=$1
  shift
  echo "=== $current ===" >&2
  "$@"
  echo "=== $current: $((SECONDS - t)) s ===" >&2
  times+=("$(printf '%-8s %5d s' "$current" $((SECONDS - t)))")
  current=
}
summary() {
  local status=$? line
  for line in "${times[@]}"; do echo "  $line" >&2; done
  if ((status)); then
    echo "=== ${current:-a stage} failed: total $((SECONDS - start)) s ===" >&2
  else
    echo "=== total: $((SECONDS - start)) s ===" >&2
  fi
}
trap summary EXIT

stage install scripts/install-deps.sh test
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
# ci is the default build with the whole suite; the default test preset leaves out the soak.
for preset in ci asan tsan windows web gnustep; do
  stage "$preset" cmake --workflow --preset "$preset"
done
stage fuzz scripts/fuzz.sh 60
stage lint scripts/lint.sh
stage release scripts/check-release.sh build/default
