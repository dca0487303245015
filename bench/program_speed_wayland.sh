#!/usr/bin/env bash
# Measures the real snowfall under sway headless (pixman renderer, its Xwayland started) two
# ways, in alternating rounds on the same sway: natively on Wayland, and through XWayland (the
# same build with only DISPLAY to go by). Beside it a loop that only sleeps 5 ms a pass
# (bench/sleep_loop) and the same program with no window (bench/windowless_snowfall: its frames,
# its drawing calls and its pauses, nothing shown), started with it and measured over the same
# seconds: snowfall less the windowless program is what showing the frames costs. A third round
# runs bench/one_line_loop natively instead of snowfall: the same loop and page flips with one
# line a frame, what showing 60 frames a second costs before anything is drawn.
#   frames     the main thread's sleep calls a second, counted by perf's syscall tracepoints
#              (each frame sleeps once, in delay), and their ratio to the loop's passes
#   presents   the window thread's sendmsg and writev calls a second: it sends each present
#              in one (sendmsg to sway, writev to Xwayland) and little else
#   CPU        schedstat (time on a CPU) of all of snowfall's threads, of its main thread and
#              its window thread, of sway, of Xwayland, and of the windowless program, each as
#              a share of one core
# With several refresh rates (Hz, comma-separated) each round runs at each in turn, sway's
# output set to that rate between them (a custom mode: the headless output's frames come at it,
# and Xwayland's RandR reports it).
# sway refuses to run as root: as root it runs as nobody on a 0700 runtime directory of that
# user's, and snowfall runs as nobody too.
# Usage: bench/program_speed_wayland.sh [build-dir] [seconds] [rounds] [rates]
#        (defaults: build/default 20 3 60)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build/default}
seconds=${2:-20}
rounds=${3:-3}
IFS=, read -ra rates <<<"${4:-60}"
for hz in "${rates[@]}"; do
  [[ $hz =~ ^[1-9][0-9]*$ ]] || { echo "refresh rates are whole Hz, not '$hz'" >&2; exit 2; }
done
bench_need "$build" app/snowfall bench/sleep_loop bench/windowless_snowfall bench/one_line_loop
for c in sway Xwayland; do
  command -v "$c" >/dev/null || scripts/install-deps.sh bench
done
perf_ok=1
perf_can_count || { perf_ok=0; echo "perf cannot count syscall tracepoints here: no frame counts" >&2; }

bench_init

as_user=()
if ((EUID == 0)); then
  chown 65534:65534 "$work"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
cat >"$work/config" <<'EOF'
output HEADLESS-1 resolution 1024x768 position 0 0
xwayland force
exec sh -c 'echo "$DISPLAY" > "$XDG_RUNTIME_DIR/x-display"'
EOF
env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$work" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  setsid "${as_user[@]}" sway -c "$work/config" >"$work/sway.log" 2>&1 &
sway_pid=$!
bench_track_group "$sway_pid"
for ((i = 0; i < 300; ++i)); do
  [[ -s $work/x-display ]] && break
  sleep 0.1
done
[[ -s $work/x-display ]] || { echo "sway or its Xwayland did not start:" >&2; cat "$work/sway.log" >&2; exit 1; }
x_display=$(cat "$work/x-display")
socket=
for s in "$work"/wayland-*; do
  if [[ -S $s ]]; then socket=${s##*/}; fi
done
# sway's Xwayland: the one in sway's session.
xwayland=
for p in $(pgrep -x Xwayland || true); do
  if [[ $(ps -o sid= -p "$p" | tr -d ' ') == "$sway_pid" ]]; then xwayland=$p; fi
done
[[ -n $xwayland ]] || { echo "no Xwayland of this sway" >&2; exit 1; }

ipc=$(compgen -G "$work/sway-ipc.*.sock" | head -1) || true
[[ -n $ipc ]] || { echo "no IPC socket of this sway" >&2; exit 1; }
# at_rate hz: sway's output at hz from now on.
at_rate() {
  "${as_user[@]}" swaymsg -s "$ipc" -- output HEADLESS-1 mode --custom "1024x768@${1}Hz" >/dev/null ||
    { echo "sway did not take a refresh rate of $1 Hz" >&2; exit 1; }
  rate=$1
}

# One round: $1 is native, xwayland or one-line; appends a line of figures to
# $work/rounds.$1.$rate.
one_round() {
  local how=$1
  local env_args program=$build/app/snowfall
  [[ $how == one-line ]] && program=$build/bench/one_line_loop
  if [[ $how != xwayland ]]; then
    env_args=(-u DISPLAY XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY="$socket")
  else
    env_args=(-u XDG_RUNTIME_DIR -u WAYLAND_DISPLAY DISPLAY="$x_display")
  fi
  # As sway's user: its Xwayland lets only that user in.
  "${as_user[@]}" env "${env_args[@]}" "$program" >/dev/null &
  local app=$!
  "$build/bench/sleep_loop" &
  local loop=$!
  "$build/bench/windowless_snowfall" >/dev/null &
  local bare=$!
  bench_track "$app" "$loop" "$bare"
  window_thread_of "$app" "$program"
  local cpus=("$app" "$app/$app" "$app/$window" "$sway_pid" "$xwayland" "$bare") c0 c1
  c0=$(cpu_times "${cpus[@]}")
  if ((perf_ok)); then
    count_calls "$seconds" "$app,$window,$loop,$bare" syscalls:sys_enter_clock_nanosleep \
      syscalls:sys_enter_nanosleep syscalls:sys_enter_sendmsg syscalls:sys_enter_writev
  else
    sleep "$seconds"
    : >"$work/perf"
  fi
  c1=$(cpu_times "${cpus[@]}")
  bench_stop "$app" "$loop" "$bare"
  kill -0 "$sway_pid" 2>/dev/null || { echo "sway ended:" >&2; cat "$work/sway.log" >&2; exit 1; }
  perf_counts | awk -v app="$app" -v loop="$loop" -v bare="$bare" -v how="$how" \
      -v window="$window" -v c0="$c0" -v c1="$c1" "$cpu_shares_awk"'
    $2 ~ /nanosleep/ { sleeps[$1] += $3 }
    $1 == window && $2 ~ /sendmsg|writev/ { sends += $3 }
    END {
      s = cpu_shares(c0, c1, cpu)  # program, main, window, sway, Xwayland, windowless
      frames = sleeps[app] / s; passes = sleeps[loop] / s
      # Showing is snowfall less the windowless snowfall: not a figure of the one-line loop.
      showing = how == "one-line" ? "-" : sprintf("%.2f", cpu[1] - cpu[6])
      printf "%.1f %.1f %.3f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %s %.1f %.1f %.0f\n", frames, passes,
        passes ? frames / passes : 0, cpu[1], cpu[4], cpu[5], cpu[1] + cpu[4] + cpu[5], cpu[2],
        cpu[3], cpu[6], showing, sleeps[bare] / s, sends / s, sends ? cpu[3] * 1e4 * s / sends : 0
    }' >>"$work/rounds.$how.$rate"
  tail -1 "$work/rounds.$how.$rate" | awk -v how="$how at $rate Hz" '{
    printf "%-19s %6.1f frames/s  loop %6.1f/s  ratio %.3f  program %5.2f %% (main %.2f, window %.2f)  sway %5.2f %%  Xwayland %5.2f %%  together %5.2f %%  windowless %5.2f %% (%.1f frames/s), showing %s %%  %.1f presents/s, %.0f us each\n",
      how, $1, $2, $3, $4, $8, $9, $5, $6, $7, $10, $12, $11, $13, $14 }'
}

load before
for ((r = 0; r < rounds; ++r)); do
  for hz in "${rates[@]}"; do
    at_rate "$hz"
    one_round native
    one_round xwayland
    one_round one-line
  done
done
load after

names=("frames/s" "loop passes/s" "frames/loop" "program %" "sway %" "Xwayland %" "together %"
  "main thread %" "window thread %" "windowless %" "showing %" "windowless fr/s" "presents/s"
  "window us/present")
for hz in "${rates[@]}"; do
  for how in native xwayland one-line; do
    report "$how at $hz Hz" "$work/rounds.$how.$hz" "${names[@]}"
  done
done
