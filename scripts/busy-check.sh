#!/usr/bin/env bash
# The tests that wait on a display server, a compositor, Wine or a process, run as CI runs them
# (in parallel) but on a busy machine: busy loops, twice as many as there are CPUs, run beside
# ctest for the window and Wayland labels of the default build and the Wine label of the Windows
# build, three times in a row. Any failed run fails the whole. It builds nothing: build both
# first (cmake --build --preset default, cmake --build --preset windows). Not part of CI's run.
# Usage: scripts/busy-check.sh [runs]   (3 unless given)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

runs=${1:-3}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "busy-check: runs must be a positive number, not '$runs'" >&2; exit 2; }
for dir in build/default build/windows; do
  [[ -f $dir/CTestTestfile.cmake ]] || { echo "busy-check: no $dir: build it first" >&2; exit 2; }
done
cpus=$(nproc)
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$cpus}

loops=()
stop_loops() {
  ((${#loops[@]})) || return 0
  kill "${loops[@]}" 2>/dev/null
  wait "${loops[@]}" 2>/dev/null
  loops=()
}
# Whatever ends this script, the loops end with it.
trap stop_loops EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

for ((i = 0; i < 2 * cpus; ++i)); do
  (while :; do :; done) &
  loops+=("$!")
done
echo "busy-check: ${#loops[@]} busy loops beside the tests, $runs runs" >&2

failed=0
summary=()
for ((run = 1; run <= runs; ++run)); do
  for step in "default window|wayland" "windows wine"; do
    preset=${step%% *} labels=${step#* }
    echo "=== run $run: $preset, labels $labels (load $(cut -d' ' -f1 /proc/loadavg)) ===" >&2
    start=$SECONDS
    if ctest --preset "$preset" -L "$labels"; then
      summary+=("run $run $preset: passed in $((SECONDS - start)) s")
    else
      failed=1
      list=$(sed 's/^[0-9]*://' "build/$preset/Testing/Temporary/LastTestsFailed.log" 2>/dev/null |
             paste -sd' ')
      summary+=("run $run $preset: FAILED in $((SECONDS - start)) s: ${list:-see above}")
    fi
  done
done
stop_loops
printf '%s\n' "${summary[@]}" >&2
exit "$failed"
