#!/usr/bin/env bash
# Measures the real snowfall under Xvfb beside a loop that only sleeps 5 ms a pass
# (bench/sleep_loop) and beside bench/x_reference on an Xvfb of its own: all three start together
# and are measured over the same seconds, in rounds.
#   frames    the main thread's sleep calls, counted in the kernel by perf's syscall tracepoints
#             (each frame sleeps once, in delay; waiting for a lock is a futex, not a sleep), and
#             their share of the loop's passes (pace)
#   presents  the window thread's writev calls (each present flushes its X requests once;
#             pumping events writes nothing)
#   CPU       schedstat (time on a CPU) as a share of one core: snowfall (all of its threads, its
#             main thread, its window thread), its X server, the two together; the same for the
#             reference and its X server; the sleep-only loop's own, which is what sleeping 5 ms
#             a pass alone costs on this machine, and its CPU a pass: one wake-up on a timer,
#             the floor under the window thread's CPU a present
#   reference bench/x_reference: one thread doing the same model and presents with no window
#             thread, what the job itself costs here; snowfall over it, alone and with the X
#             servers, and its frames against the loop's
#   a present the window thread's CPU a present and its ppoll calls a present (each is one sleep
#             and one wake-up: by the refresh, the server, or the program's change; xcb's own
#             poll calls, which only check the socket before it reads or writes, are not
#             counted); the main thread's CPU a frame and its futex calls a frame (a wake-up of
#             the window thread, or a wait for the page lock)
# perf counts without tracing, so nothing in the program is slowed or changed.
# Usage: bench/program_speed.sh [build-dir[,build-dir...]] [seconds] [rounds]
#        (defaults: build/default 20 3). With several build dirs the rounds alternate between
#        them (a b a b ...), so a before/after comparison sees the same load on the machine; the
#        reference, from the first build dir that has it, runs in every round.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
builds=${1:-build/default}
seconds=${2:-20}
rounds=${3:-3}
IFS=, read -r -a dirs <<<"$builds"
for b in "${dirs[@]}"; do bench_need "$b" app/snowfall bench/sleep_loop; done
reference=
for b in "${dirs[@]}"; do
  [[ -z $reference && -x $b/bench/x_reference ]] && reference=$b/bench/x_reference
done
[[ -n $reference ]] || { echo "no bench/x_reference in ${dirs[*]}: build the default preset first" >&2; exit 1; }
command -v perf >/dev/null || scripts/install-deps.sh bench
perf_can_count ||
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
  window_thread_of "$app" snowfall
  local cpus=("$app" "$app/$app" "$app/$window" "$xvfb" "$ref" "$ref_xvfb" "$loop") c0 c1
  c0=$(cpu_times "${cpus[@]}")
  count_calls "$seconds" "$app,$window,$loop,$ref" syscalls:sys_enter_clock_nanosleep \
    syscalls:sys_enter_nanosleep syscalls:sys_enter_writev syscalls:sys_enter_futex \
    syscalls:sys_enter_ppoll
  c1=$(cpu_times "${cpus[@]}")
  bench_stop "$app" "$loop" "$ref" "$xvfb" "$ref_xvfb"

  perf_counts | awk -v app="$app" -v window="$window" -v loop="$loop" -v ref="$ref" \
      -v c0="$c0" -v c1="$c1" "$cpu_shares_awk"'
    $2 ~ /nanosleep/ { sleeps[$1] += $3 }
    $2 ~ /writev/ { writes[$1] += $3 }
    $2 ~ /futex/ { futexes[$1] += $3 }
    $2 ~ /ppoll/ { polls[$1] += $3 }
    END {
      s = cpu_shares(c0, c1, cpu)  # snowfall, main, window, X, reference, its X, loop
      frames = sleeps[app] / s; passes = sleeps[loop] / s; presents = writes[window] / s
      program = cpu[1] + cpu[4]; yardstick = cpu[5] + cpu[6]
      printf "%.1f %.1f %.2f %.1f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.3f %.3f %.0f %.0f %.2f %.3f %.2f %.2f %.0f\n",
        frames, passes, 100 * frames / passes, presents,
        cpu[1], cpu[2], cpu[3], cpu[4], program, cpu[5], cpu[6], yardstick,
        cpu[5] ? cpu[1] / cpu[5] : 0, yardstick ? program / yardstick : 0,
        frames ? cpu[2] * 1e4 / frames : 0, presents ? cpu[3] * 1e4 / presents : 0,
        presents ? polls[window] / s / presents : 0, sleeps[app] ? futexes[app] / sleeps[app] : 0,
        cpu[7], 100 * sleeps[ref] / s / passes, passes ? cpu[7] * 1e4 / passes : 0
    }' >>"$work/rounds.$n"
  tail -1 "$work/rounds.$n" | awk -v b="$b" '{
    printf "%-20s pace %6.2f %% (%.1f frames/s, loop %.1f/s), %.1f presents/s  CPU %5.2f %% (main %.2f, window %.2f) + X %.2f = %.2f %%  reference %.2f + X %.2f = %.2f %%  over it x%.3f, with X x%.3f  %.0f us/frame  %.0f us/present  %.2f sleeps/present  %.3f waits/frame  loop CPU %.2f %% (%.0f us a pass)  reference pace %.2f %%\n",
      b, $3, $1, $2, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $21, $20 }'
}

load before
for ((r = 0; r < rounds; ++r)); do
  for i in "${!dirs[@]}"; do one_round "${dirs[$i]}" "$i"; done
done
load after

names=("frames/s" "loop passes/s" "pace %" "presents/s"
       "CPU all threads %" "main thread %" "window thread %" "X server %" "program + X %"
       "reference CPU %" "reference's X %" "reference + X %"
       "CPU / reference's" "with X / ref's"
       "main us/frame" "window us/present" "window sleeps/present" "main waits/frame"
       "loop CPU %" "reference pace %" "loop us/pass")
for i in "${!dirs[@]}"; do report "${dirs[$i]}" "$work/rounds.$i" "${names[@]}"; done
