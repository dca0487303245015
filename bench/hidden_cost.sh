#!/usr/bin/env bash
# What snowfall costs while its window cannot be seen, under Xvfb: all of its threads' CPU
# (schedstat, as a share of one core) and its window thread's presents (write calls, from
# /proc's io counters) over the same seconds, shown, then unmapped by another client (as a
# window manager iconifies it; measured from a second after the unmap), then mapped again.
# Usage: bench/hidden_cost.sh [build-dir[,build-dir...]] [seconds] [rounds]
#        (defaults: build/default 10 2; with several build dirs the rounds alternate)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
builds=${1:-build/default}
seconds=${2:-10}
rounds=${3:-2}
IFS=, read -r -a dirs <<<"$builds"
for b in "${dirs[@]}"; do
  [[ -x $b/app/snowfall ]] || { echo "no $b/app/snowfall: build the default preset first" >&2; exit 1; }
done
command -v xdotool >/dev/null || { echo "no xdotool: scripts/install-deps.sh bench" >&2; exit 1; }
bench_init

writes() { awk '/^syscw:/ { print $2 }' /proc/"$1"/task/"$2"/io; }

# Prints "CPU-% presents/s" of pid $1 (window thread $2) over $seconds.
span() {
  local c0 p0 t0 c1 p1 t1
  c0=$(cpu_ns "$1"); p0=$(writes "$1" "$2"); t0=$(date +%s%N)
  sleep "$seconds"
  c1=$(cpu_ns "$1"); p1=$(writes "$1" "$2"); t1=$(date +%s%N)
  awk -v c=$((c1 - c0)) -v p=$((p1 - p0)) -v t=$((t1 - t0)) \
    'BEGIN { printf "%.3f %.1f", 100 * c / t, p * 1e9 / t }'
}

one_round() {
  local b=$1 n=$2
  bench_xvfb
  "${on_x11[@]}" DISPLAY=":$display" "$b/app/snowfall" >/dev/null &
  local app=$!
  bench_track "$app"
  sleep 2  # past start-up
  local window id shown hidden again
  window=$(thread_of "$app" gfx-window)
  id=$(DISPLAY=":$display" xdotool search --name '^Windows BGI$' | head -1)
  [[ -n $window && -n $id ]] || { echo "no window of snowfall's" >&2; exit 1; }
  shown=$(span "$app" "$window")
  DISPLAY=":$display" xdotool windowunmap "$id"
  sleep 1
  hidden=$(span "$app" "$window")
  DISPLAY=":$display" xdotool windowmap "$id"
  sleep 1
  again=$(span "$app" "$window")
  bench_stop "$app" "$xvfb"
  echo "$shown $hidden $again" >>"$work/rounds.$n"
  printf '%-20s shown %s %% %s presents/s   hidden %s %% %s presents/s   shown again %s %% %s presents/s\n' \
    "$b" $shown $hidden $again
}

load before
for ((r = 0; r < rounds; ++r)); do
  for i in "${!dirs[@]}"; do one_round "${dirs[$i]}" "$i"; done
done
load after
names=("shown CPU %" "shown presents/s" "hidden CPU %" "hidden presents/s" "again CPU %"
       "again presents/s")
for i in "${!dirs[@]}"; do report "${dirs[$i]}" "$work/rounds.$i" "${names[@]}"; done
