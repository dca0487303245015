#!/usr/bin/env bash
# Measures the Windows build's snowfall under Wine on Xvfb: frames per second against the
# Windows build's pause-only loop (bench/pause_loop.exe: 5 ms a pass through delay's own
# pause), run beside it over the same seconds, and the CPU it uses. These are Wine figures, not
# Windows ones.
# Every frame and every pass of the loop pauses once, and each pause sets a waitable timer:
# Wine's relay trace, limited to SetWaitableTimerEx (the script adds that filter to the build's
# prefix), timestamps each call. A frame is such a call on the program's main thread, the
# thread that makes the most of them (the window thread's presents make the rest). The CPU is
# measured afterwards, untraced, over as many seconds (the trace costs about 1.5 % of a core):
# the sum of schedstat over all threads of the program's process.
# Usage: bench/program_speed_wine.sh [build-dir] [seconds]     (defaults: build/windows 20)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build/windows}
seconds=${2:-20}
run=$build/wine-run
app=$build/app/snowfall.exe
yardstick=$build/bench/pause_loop.exe
for f in "$run" "$app" "$yardstick"; do
  [[ -e $f ]] || { echo "no $f: build the windows preset first" >&2; exit 1; }
done
[[ -d $build/wine-prefix ]] || { echo "no Wine prefix: run ctest --preset windows once" >&2; exit 1; }
"$run" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d kernel32.SetWaitableTimerEx /f \
  >/dev/null

bench_init
bench_xvfb
# Held open so that the server does not reset between the programs' connections.
DISPLAY=:$display xev -root >/dev/null 2>&1 &
bench_track $!

# Wine's clock, in seconds, at the last whole timestamped line of a trace.
stamp() { { tail -n 50 "$1" | head -n -1 | grep -oE '^[0-9]+\.[0-9]+:' || true; } | tail -n 1 | tr -d :; }

# First the frame rate, traced, beside the loop.
DISPLAY=:$display WINEDEBUG=+timestamp,+relay "$run" "$app" >/dev/null 2>"$work/app.trace" &
app_pid=$!
WINEDEBUG=+timestamp,+relay "$run" "$yardstick" 2>"$work/loop.trace" &
loop_pid=$!
bench_track "$app_pid" "$loop_pid"
sleep 3  # past start-up
w0=$(stamp "$work/app.trace")
sleep "$seconds"
w1=$(stamp "$work/app.trace")
bench_stop "$app_pid"
if [[ -z $w0 || -z $w1 ]] || ! awk -v a="$w0" -v b="$w1" 'BEGIN { exit !(b > a) }'; then
  echo "program_speed_wine: no timestamps in the trace (from '$w0' to '$w1')" >&2
  exit 1
fi

# Then the CPU, untraced, over as many seconds.
DISPLAY=:$display "$run" "$app" >/dev/null &
app_pid=$!
bench_track "$app_pid"
sleep 3
c0=$(cpu_ns "$app_pid"); t0=$(date +%s%N)
sleep "$seconds"
c1=$(cpu_ns "$app_pid"); t1=$(date +%s%N)

# Calls on the busiest thread between the two stamps, per second.
rate() {
  awk -F: -v from="$w0" -v to="$w1" '$3 ~ /^Call KERNEL32.SetWaitableTimerEx/ && $1 > from && $1 <= to {
    n[$2]++ } END { for (t in n) if (n[t] > best) best = n[t]; printf "%.1f\n", best / (to - from) }' "$1"
}
a=$(rate "$work/app.trace")
l=$(rate "$work/loop.trace")
awk -v a="$a" -v l="$l" -v c=$((c1 - c0)) -v t=$((t1 - t0)) 'BEGIN {
  printf "snowfall.exe   %.1f frames/s (under Wine)\n", a
  printf "pause_loop.exe %.1f passes/s (under Wine, same seconds)\n", l
  printf "ratio          %.1f %%\n", 100 * a / l
  printf "CPU            %.2f %% of one core (all threads of snowfall.exe, untraced)\n", 100 * c / t
}'
