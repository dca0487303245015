#!/usr/bin/env bash
# Measures the real snowfall under Xvfb: frames per second against a loop that only sleeps 5 ms
# per pass (bench/sleep_loop, run beside it over the same seconds), and the CPU it uses.
# Every frame and every pass of the loop sleeps exactly once, so each counts the voluntary
# context switches of its main thread (/proc/<pid>/status); CPU is the sum of schedstat over
# all of the program's threads. Nothing in the program is changed or traced.
# Usage: bench/program_speed.sh [build-dir] [seconds]     (defaults: build/default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
seconds=${2:-20}
app=$build/app/snowfall
yardstick=$build/bench/sleep_loop
for f in "$app" "$yardstick"; do
  [[ -x $f ]] || { echo "no $f: build the default preset first" >&2; exit 1; }
done

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$fifo" >/dev/null 2>&1 &
xvfb=$!
pids=()
trap 'kill "${pids[@]}" $xvfb 2>/dev/null; rm -f "$fifo"' EXIT
read -r display <"$fifo"

DISPLAY=:$display WAYLAND_DISPLAY= "$app" >/dev/null &
pids+=($!)
app_pid=$!
"$yardstick" &
pids+=($!)
loop_pid=$!
sleep 2  # past start-up

switches() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; }
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d\n", s }'; }

a0=$(switches "$app_pid"); l0=$(switches "$loop_pid"); c0=$(cpu_ns "$app_pid")
t0=$(date +%s%N)
sleep "$seconds"
a1=$(switches "$app_pid"); l1=$(switches "$loop_pid"); c1=$(cpu_ns "$app_pid")
t1=$(date +%s%N)

awk -v a=$((a1 - a0)) -v l=$((l1 - l0)) -v c=$((c1 - c0)) -v t=$((t1 - t0)) 'BEGIN {
  s = t / 1e9
  printf "snowfall   %.1f frames/s\n", a / s
  printf "sleep loop %.1f passes/s\n", l / s
  printf "ratio      %.1f %%\n", 100 * a / l
  printf "CPU        %.2f %% of one core (all threads)\n", 100 * c / t
}'
