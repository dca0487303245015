#!/usr/bin/env bash
# Measures the real snowfall under Xvfb beside a loop that only sleeps 5 ms a pass
# (bench/sleep_loop): both start together and are measured over the same seconds, in rounds.
#   frames    the main thread's sleep calls, counted in the kernel by perf's syscall tracepoints
#             (each frame sleeps once, in delay; waiting for a lock is a futex, not a sleep)
#   presents  the window thread's writev calls (each present flushes its X requests once;
#             pumping events writes nothing)
#   waits     the main thread's futex calls a frame: a wake-up of the window thread, or a wait
#             for the page lock
#   sleeps    the window thread's ppoll calls a present: each is one sleep and one wake-up (by
#             the refresh, the server, or the program's change); xcb's own poll calls, which
#             only check the socket before it reads or writes, are not counted
#   CPU       schedstat (time on a CPU) of snowfall's main thread, its window thread, all of its
#             threads, and the X server's, each as a share of one core; and the sleep-only
#             loop's own, which is what sleeping 5 ms a pass alone costs on this machine
#   reference bench/x_reference on an Xvfb of its own over the same seconds: one thread doing
#             the same model and presents with no window thread, what the job itself costs
#             here; its CPU, its frames against the loop's, and snowfall's CPU over its own
# perf counts without tracing, so nothing in the program is slowed or changed.
# Usage: bench/program_speed.sh [build-dir[,build-dir...]] [seconds] [rounds]
#        (defaults: build/default 20 3). With several build dirs the rounds alternate between
#        them (a b a b ...), so a before/after comparison sees the same load on the machine.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
builds=${1:-build/default}
seconds=${2:-20}
rounds=${3:-3}
IFS=, read -r -a dirs <<<"$builds"
for b in "${dirs[@]}"; do
  for f in "$b/app/snowfall" "$b/bench/sleep_loop"; do
    [[ -x $f ]] || { echo "no $f: build the default preset first" >&2; exit 1; }
  done
done
reference=
for b in "${dirs[@]}"; do
  [[ -z $reference && -x $b/bench/x_reference ]] && reference=$b/bench/x_reference
done
[[ -n $reference ]] || { echo "no bench/x_reference in ${dirs[*]}: build the default preset first" >&2; exit 1; }
command -v perf >/dev/null || scripts/install-deps.sh bench
perf stat -e syscalls:sys_enter_clock_nanosleep -- true 2>/dev/null ||
  { echo "perf cannot count syscall tracepoints here (needs root or perf_event_paranoid <= -1)" >&2; exit 1; }

bench_init

# One round of build $1; appends one line of figures to $work/rounds.$2.
one_round() {
  local b=$1 n=$2
  bench_xvfb
  local ref_xvfb=$xvfb ref_display=$display
  bench_xvfb
  "${on_x11[@]}" DISPLAY=":$display" "$b/app/snowfall" >/dev/null &
  local app=$!
  "$b/bench/sleep_loop" &
  local loop=$!
  DISPLAY=":$ref_display" "$reference" &
  local ref=$!
  bench_track "$app" "$loop" "$ref"
  sleep 2  # past start-up
  local window
  window=$(thread_of "$app" gfx-window)
  [[ -n $window ]] || { echo "no window thread in snowfall" >&2; exit 1; }

  local a0 m0 w0 x0 l0 r0 t0 a1 m1 w1 x1 l1 r1 t1
  a0=$(cpu_ns "$app"); m0=$(thread_ns "$app" "$app"); w0=$(thread_ns "$app" "$window")
  x0=$(cpu_ns "$xvfb"); l0=$(cpu_ns "$loop"); r0=$(cpu_ns "$ref"); t0=$(date +%s%N)
  perf stat -x, --per-thread -o "$work/perf" -t "$app,$window,$loop,$ref" \
    -e syscalls:sys_enter_clock_nanosleep,syscalls:sys_enter_nanosleep,syscalls:sys_enter_writev,syscalls:sys_enter_futex,syscalls:sys_enter_ppoll,syscalls:sys_enter_poll \
    -- sleep "$seconds"
  a1=$(cpu_ns "$app"); m1=$(thread_ns "$app" "$app"); w1=$(thread_ns "$app" "$window")
  x1=$(cpu_ns "$xvfb"); l1=$(cpu_ns "$loop"); r1=$(cpu_ns "$ref"); t1=$(date +%s%N)
  bench_stop "$app" "$loop" "$ref" "$xvfb" "$ref_xvfb"

  # Lines: comm-tid,count,unit,event,...
  awk -F, -v app="$app" -v window="$window" -v loop="$loop" -v ref="$ref" -v t=$((t1 - t0)) \
      -v cpu=$((a1 - a0)) -v mcpu=$((m1 - m0)) -v wcpu=$((w1 - w0)) -v xcpu=$((x1 - x0)) -v lcpu=$((l1 - l0)) \
      -v rcpu=$((r1 - r0)) '
    /^#/ || NF < 4 { next }
    {
      tid = $1; sub(/.*-/, "", tid)
      if ($4 ~ /nanosleep/) sleeps[tid] += $2
      else if ($4 ~ /writev/) writes[tid] += $2
      else if ($4 ~ /futex/) futexes[tid] += $2
      else if ($4 ~ /ppoll/) polls[tid] += $2
    }
    END {
      s = t / 1e9
      frames = sleeps[app] / s; passes = sleeps[loop] / s; presents = writes[window] / s
      main = 100 * mcpu / t; win = 100 * wcpu / t
      printf "%.1f %.1f %.2f %.2f %.2f %.2f %.2f %.1f %.0f %.0f %.3f %.2f %.2f %.2f %.2f %.3f\n",
        frames, passes, 100 * frames / passes, 100 * cpu / t, main, win, 100 * xcpu / t, presents,
        frames ? main * 1e4 / frames : 0, presents ? win * 1e4 / presents : 0,
        sleeps[app] ? futexes[app] / sleeps[app] : 0, 100 * lcpu / t,
        presents ? polls[window] / s / presents : 0, 100 * rcpu / t,
        100 * sleeps[ref] / s / passes, rcpu ? cpu / rcpu : 0
    }' "$work/perf" >>"$work/rounds.$n"
  tail -1 "$work/rounds.$n" | awk -v b="$b" '{
    printf "%-20s %6.1f frames/s  loop %6.1f/s  %6.2f %%  CPU %5.2f %% (main %.2f, window %.2f)  X %5.2f %%  %4.1f presents/s  %4.0f us/frame  %4.0f us/present  %.3f waits/frame  loop CPU %.2f %%  %.2f sleeps/present  reference CPU %.2f %% at %.2f %% of the loop: x%.3f\n",
      b, $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16 }'
}

load before
for ((r = 0; r < rounds; ++r)); do
  for i in "${!dirs[@]}"; do one_round "${dirs[$i]}" "$i"; done
done
load after

names=("frames/s" "loop passes/s" "ratio %" "CPU all threads %" "main thread %" "window thread %"
       "X server %" "presents/s" "main us/frame" "window us/present" "main waits/frame"
       "loop CPU %" "window sleeps/present" "reference CPU %" "reference ratio %"
       "CPU / reference's")
for i in "${!dirs[@]}"; do report "${dirs[$i]}" "$work/rounds.$i" "${names[@]}"; done
