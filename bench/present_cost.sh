#!/usr/bin/env bash
# Measures what one present of the real window costs the window thread under Xvfb: the probe
# flips pages as fast as it can for a few seconds, and reports the window thread's CPU time
# (from /proc/self/task/<tid>/schedstat) divided by the presents it made.
# Usage: bench/present_cost.sh [build-dir] [seconds] [depth]
#        (build dir default: build/default; depth of the X screen, default 24: 24 is drawn
#        straight into the X image, 15, 16 and 30 through a converting copy)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
seconds=${2:-10}
depth=${3:-24}
probe=$build/tests/bgi/x11/window_probe
[[ -x $probe ]] || probe=$build/tests/bgi/sdl/window_probe  # builds before the X11 backend
[[ -x $probe ]] || { echo "no $probe: build the default preset first" >&2; exit 1; }

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 9 -screen 0 1024x768x$depth -nolisten tcp 9>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$fifo"' EXIT
read -r display <"$fifo"

DISPLAY=:$display WAYLAND_DISPLAY= "$probe" flip "$seconds" | grep -v '^ready$'
