#!/usr/bin/env bash
# The real snowfall on sway headless (pixman renderer) at output scales 1 and 2, beside a
# reference build of it, in alternating rounds on the same sway (its scale changed between
# runs): at scale 2 the window's buffers are 1280 x 960 and the damaged tiles are widened, the
# reference's 640 x 480 buffer is doubled by sway. Figures are schedstat (time on a CPU) as a
# share of one core: all of snowfall's threads, its window thread, and sway.
# sway refuses to run as root: as root it runs as nobody on a 0700 runtime directory of that
# user's, and snowfall runs as nobody too.
# Usage: bench/program_speed_wayland_scale.sh reference-build-dir [build-dir] [seconds] [rounds]
#        (defaults: build/default 20 3)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
reference=${1:?usage: bench/program_speed_wayland_scale.sh reference-build-dir [build-dir] [seconds] [rounds]}
build=${2:-build/default}
seconds=${3:-20}
rounds=${4:-3}
for f in "$build/app/snowfall" "$reference/app/snowfall"; do
  [[ -x $f ]] || { echo "no $f: build it first" >&2; exit 1; }
done
command -v sway >/dev/null || scripts/install-deps.sh bench

bench_init

as_user=()
if ((EUID == 0)); then
  chown 65534:65534 "$work"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
echo "output HEADLESS-1 resolution 2048x1536 position 0 0" >"$work/config"
echo "xwayland disable" >>"$work/config"
env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$work" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  setsid "${as_user[@]}" sway -c "$work/config" >"$work/sway.log" 2>&1 &
sway_pid=$!
bench_track_group "$sway_pid"
ipc=
for ((i = 0; i < 300; ++i)); do
  ipc=$(compgen -G "$work/sway-ipc.*" || true)
  [[ -n $ipc ]] && "${as_user[@]}" swaymsg -s "$ipc" -t get_version >/dev/null 2>&1 && break
  sleep 0.1
done
socket=
for s in "$work"/wayland-*; do
  if [[ -S $s ]]; then socket=${s##*/}; fi
done
[[ -n $socket ]] || { echo "sway did not start:" >&2; cat "$work/sway.log" >&2; exit 1; }

# One run: $1 the name of the row, $2 the program, $3 the output scale.
one_run() {
  "${as_user[@]}" swaymsg -s "$ipc" output HEADLESS-1 scale "$3" >/dev/null
  "${as_user[@]}" env -u DISPLAY XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY="$socket" "$2" >/dev/null &
  app=$!
  bench_track "$app"
  sleep 2  # past start-up
  local window a0 w0 s0 t0 a1 w1 s1 t1
  window=$(thread_of "$app" gfx-window)
  [[ -n $window ]] || { echo "no window thread in $2" >&2; exit 1; }
  a0=$(cpu_ns "$app"); w0=$(thread_ns "$app" "$window"); s0=$(cpu_ns "$sway_pid"); t0=$(date +%s%N)
  sleep "$seconds"
  a1=$(cpu_ns "$app"); w1=$(thread_ns "$app" "$window"); s1=$(cpu_ns "$sway_pid"); t1=$(date +%s%N)
  bench_stop "$app"
  kill -0 "$sway_pid" 2>/dev/null || { echo "sway ended:" >&2; cat "$work/sway.log" >&2; exit 1; }
  awk -v t=$((t1 - t0)) -v a=$((a1 - a0)) -v w=$((w1 - w0)) -v s=$((s1 - s0)) 'BEGIN {
    printf "%.2f %.2f %.2f\n", 100 * a / t, 100 * w / t, 100 * s / t }' >>"$work/rows.$1"
  tail -1 "$work/rows.$1" | awk -v row="$1" '{
    printf "%-16s program %5.2f %% (window %5.2f)  sway %5.2f %%\n", row, $1, $2, $3 }'
}

load before
rows=(scale-1 reference-1 scale-2 reference-2)
for ((r = 0; r < rounds; ++r)); do
  for sc in 1 2; do
    one_run "scale-$sc" "$build/app/snowfall" "$sc"
    one_run "reference-$sc" "$reference/app/snowfall" "$sc"
  done
done
load after
names=("program %" "window thread %" "sway %")
for row in "${rows[@]}"; do report "$row" "$work/rows.$row" "${names[@]}"; done
