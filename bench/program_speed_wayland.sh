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
for f in "$build/app/snowfall" "$build/bench/sleep_loop" "$build/bench/windowless_snowfall" \
  "$build/bench/one_line_loop"; do
  [[ -x $f ]] || { echo "no $f: build the default preset first" >&2; exit 1; }
done
for c in sway Xwayland; do
  command -v "$c" >/dev/null || scripts/install-deps.sh bench
done
perf_ok=1
command -v perf >/dev/null && perf stat -e syscalls:sys_enter_clock_nanosleep -- true 2>/dev/null ||
  { perf_ok=0; echo "perf cannot count syscall tracepoints here: no frame counts" >&2; }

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
  sleep 2  # past start-up
  local window
  window=$(thread_of "$app" gfx-window)
  [[ -n $window ]] || { echo "no window thread in $program" >&2; exit 1; }
  local a0 m0 w0 s0 x0 b0 t0 a1 m1 w1 s1 x1 b1 t1
  a0=$(cpu_ns "$app"); m0=$(thread_ns "$app" "$app"); w0=$(thread_ns "$app" "$window")
  s0=$(cpu_ns "$sway_pid"); x0=$(cpu_ns "$xwayland"); b0=$(cpu_ns "$bare"); t0=$(date +%s%N)
  if ((perf_ok)); then
    perf stat -x, --per-thread -o "$work/perf" -t "$app,$window,$loop,$bare" \
      -e syscalls:sys_enter_clock_nanosleep,syscalls:sys_enter_nanosleep \
      -e syscalls:sys_enter_sendmsg,syscalls:sys_enter_writev -- sleep "$seconds"
  else
    sleep "$seconds"
    : >"$work/perf"
  fi
  a1=$(cpu_ns "$app"); m1=$(thread_ns "$app" "$app"); w1=$(thread_ns "$app" "$window")
  s1=$(cpu_ns "$sway_pid"); x1=$(cpu_ns "$xwayland"); b1=$(cpu_ns "$bare"); t1=$(date +%s%N)
  bench_stop "$app" "$loop" "$bare"
  kill -0 "$sway_pid" 2>/dev/null || { echo "sway ended:" >&2; cat "$work/sway.log" >&2; exit 1; }
  awk -F, -v app="$app" -v loop="$loop" -v t=$((t1 - t0)) -v cpu=$((a1 - a0)) \
      -v mcpu=$((m1 - m0)) -v wcpu=$((w1 - w0)) -v scpu=$((s1 - s0)) -v xcpu=$((x1 - x0)) \
      -v bare="$bare" -v bcpu=$((b1 - b0)) -v how="$how" -v window="$window" '
    /^#/ || NF < 4 { next }
    { tid = $1; sub(/.*-/, "", tid); if ($4 ~ /nanosleep/) sleeps[tid] += $2 }
    tid == window && $4 ~ /sendmsg|writev/ { sends += $2 }
    END {
      s = t / 1e9; frames = sleeps[app] / s; passes = sleeps[loop] / s
      # Showing is snowfall less the windowless snowfall: not a figure of the one-line loop.
      showing = how == "one-line" ? "-" : sprintf("%.2f", 100 * (cpu - bcpu) / t)
      printf "%.1f %.1f %.3f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %s %.1f %.1f %.0f\n", frames, passes,
        passes ? frames / passes : 0, 100 * cpu / t, 100 * scpu / t, 100 * xcpu / t,
        100 * (cpu + scpu + xcpu) / t, 100 * mcpu / t, 100 * wcpu / t, 100 * bcpu / t,
        showing, sleeps[bare] / s, sends / s, sends ? wcpu / 1e3 / sends : 0
    }' "$work/perf" >>"$work/rounds.$how.$rate"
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
