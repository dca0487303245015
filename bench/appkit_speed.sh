#!/usr/bin/env bash
# The AppKit window of GNUstep's build beside the X11 window of the default build, under Xvfb:
# both snowfalls run at once, each on an Xvfb of its own, over the same seconds, in rounds. A
# figure, not a goal: GNUstep draws the view through cairo, and AppKit is served from the main
# thread with the program on a thread of its own.
#   CPU   schedstat (time on a CPU) of all of each program's threads, and of its X server's,
#         each as a share of one core
# GNUstep keeps its files, and the notification server it starts, in the run's own folder.
# Usage: bench/appkit_speed.sh [x11-build-dir] [gnustep-build-dir] [seconds] [rounds]
#        (defaults: build/default build/gnustep 20 3)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
x11=${1:-build/default}
gnustep=${2:-build/gnustep}
seconds=${3:-20}
rounds=${4:-3}
for f in "$x11/app/snowfall" "$gnustep/app/snowfall"; do
  [[ -x $f ]] || { echo "no $f: build the default and the gnustep presets first" >&2; exit 1; }
done

bench_init
home=$work/gnustep
mkdir -p "$home/tmp"
# GNUstep takes TEMP for its temporary folder (its message ports), not TMPDIR.
gnustep_env=(HOME="$home" GNUSTEP_USER_ROOT="$home/GNUstep" TEMP="$home/tmp" TMPDIR="$home/tmp")

# The processes GNUstep started in the run's folder (gdnc), found by their environment.
started_in_home() {
  local p
  for p in /proc/[0-9]*; do
    grep -qz "^TMPDIR=$home/tmp\$" "$p/environ" 2>/dev/null && echo "${p#/proc/}"
  done
  return 0
}

one_round() {
  bench_xvfb
  local x_xvfb=$xvfb x_display=$display
  bench_xvfb
  local g_xvfb=$xvfb g_display=$display
  "${on_x11[@]}" DISPLAY=":$x_display" "$x11/app/snowfall" >/dev/null &
  local x_app=$!
  "${on_x11[@]}" "${gnustep_env[@]}" DISPLAY=":$g_display" "$gnustep/app/snowfall" >/dev/null &
  local g_app=$!
  bench_track "$x_app" "$g_app"
  sleep 2  # past start-up
  local x0 xs0 g0 gs0 t0 x1 xs1 g1 gs1 t1
  x0=$(cpu_ns "$x_app") xs0=$(cpu_ns "$x_xvfb") g0=$(cpu_ns "$g_app") gs0=$(cpu_ns "$g_xvfb")
  t0=$(date +%s%N)
  sleep "$seconds"
  x1=$(cpu_ns "$x_app") xs1=$(cpu_ns "$x_xvfb") g1=$(cpu_ns "$g_app") gs1=$(cpu_ns "$g_xvfb")
  t1=$(date +%s%N)
  awk -v t=$((t1 - t0)) -v a=$((x1 - x0)) -v b=$((xs1 - xs0)) -v c=$((g1 - g0)) -v d=$((gs1 - gs0)) \
    'BEGIN { printf "%.1f %.1f %.1f %.1f\n", 100 * a / t, 100 * b / t, 100 * c / t, 100 * d / t }' \
    >>"$work/rounds"
  bench_stop "$x_app" "$g_app" "$x_xvfb" "$g_xvfb"
  local p
  for p in $(started_in_home); do kill "$p" 2>/dev/null || true; done
}

load before
for ((r = 1; r <= rounds; ++r)); do one_round; done
load after
report "CPU, % of one core" "$work/rounds" "X11 snowfall" "its Xvfb" "AppKit snowfall" "its Xvfb"
