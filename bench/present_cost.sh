#!/usr/bin/env bash
# Measures what one present of the real window costs the window thread under Xvfb: the probe
# flips pages as fast as it can for a few seconds, and reports the window thread's CPU time
# (from /proc/self/task/<tid>/schedstat) divided by the presents it made.
# Usage: bench/present_cost.sh [build-dir] [seconds] [depth]
#        (build dir default: build/default; depth of the X screen, default 24; every depth is
#        drawn straight into the X image in the visual's own pixels, 15 and 16 at 16 bits)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build/default}
seconds=${2:-10}
depth=${3:-24}
probe=$build/tests/bgi/x11/window_probe
[[ -x $probe ]] || { echo "no $probe: build the default preset first" >&2; exit 1; }

bench_init
bench_xvfb "$depth"
"${on_x11[@]}" DISPLAY=":$display" "$probe" flip "$seconds" | grep -v '^ready$'
