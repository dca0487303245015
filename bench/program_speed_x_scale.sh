#!/usr/bin/env bash
# The real snowfall under Xvfb at the desktop's factors 1, 2 and 3 (GDK_SCALE), in alternating
# runs on the same server, a 2560 x 1600 screen that fits 1920 x 1440: above 1 the window is
# 640 n x 480 n and each present widens the page into n x n blocks before the put. Figures are
# schedstat (time on a CPU) as a share of one core: all of snowfall's threads, its window
# thread, and the X server.
# Usage: bench/program_speed_x_scale.sh [build-dir] [seconds] [rounds] [factors]
#        (defaults: build/default 20 3 1,2)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build/default}
seconds=${2:-20}
rounds=${3:-3}
IFS=, read -r -a factors <<<"${4:-1,2}"
[[ -x $build/app/snowfall ]] || { echo "no $build/app/snowfall: build it first" >&2; exit 1; }

bench_init
bench_xvfb 24 2560x1600

# One run at factor $1; appends a line to $work/rows.$1.
one_run() {
  "${on_x11[@]}" DISPLAY=":$display" GDK_SCALE="$1" "$build/app/snowfall" >/dev/null &
  local app=$!
  bench_track "$app"
  sleep 2  # past start-up
  local window a0 w0 x0 t0 a1 w1 x1 t1
  window=$(thread_of "$app" gfx-window)
  [[ -n $window ]] || { echo "no window thread in snowfall" >&2; exit 1; }
  a0=$(cpu_ns "$app"); w0=$(thread_ns "$app" "$window"); x0=$(cpu_ns "$xvfb"); t0=$(date +%s%N)
  sleep "$seconds"
  a1=$(cpu_ns "$app"); w1=$(thread_ns "$app" "$window"); x1=$(cpu_ns "$xvfb"); t1=$(date +%s%N)
  bench_stop "$app"
  awk -v t=$((t1 - t0)) -v a=$((a1 - a0)) -v w=$((w1 - w0)) -v x=$((x1 - x0)) 'BEGIN {
    printf "%.2f %.2f %.2f\n", 100 * a / t, 100 * w / t, 100 * x / t }' >>"$work/rows.$1"
  tail -1 "$work/rows.$1" | awk -v f="$1" '{
    printf "factor %-3s program %5.2f %% (window %5.2f)  Xvfb %5.2f %%\n", f, $1, $2, $3 }'
}

load before
for ((r = 0; r < rounds; ++r)); do
  for f in "${factors[@]}"; do one_run "$f"; done
done
load after
names=("program %" "window thread %" "Xvfb %")
for f in "${factors[@]}"; do report "factor $f" "$work/rows.$f" "${names[@]}"; done
