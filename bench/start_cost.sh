#!/usr/bin/env bash
# Measures snowfall's start under Xvfb: the time from exec to its status line on standard output,
# and its resident memory (VmRSS) two seconds after it started, over a number of runs.
# Usage: bench/start_cost.sh [build-dir[,build-dir...]] [runs]   (defaults: build/default 10)
#        With several build dirs the runs alternate between them.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
builds=${1:-build/default}
runs=${2:-10}
IFS=, read -r -a dirs <<<"$builds"
bench_init
bench_xvfb

# One run of $1: prints "milliseconds-to-status-line rss-kib".
one_run() {
  python3 - "$1/app/snowfall" ":$display" <<'PY'
import os, subprocess, sys, time
env = dict(os.environ, DISPLAY=sys.argv[2])
for name in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"):  # X11 alone
    env.pop(name, None)
t0 = time.monotonic()
p = subprocess.Popen([sys.argv[1]], stdout=subprocess.PIPE, env=env)
line = p.stdout.readline()
t1 = time.monotonic()
time.sleep(max(0, 2 - (t1 - t0)))
rss = next(l.split()[1] for l in open(f"/proc/{p.pid}/status") if l.startswith("VmRSS"))
p.kill(); p.wait()
assert line == b" graph == OK\n", line
print(f"{(t1 - t0) * 1000:.1f} {rss}")
PY
  sleep 0.2  # Xvfb may refuse a client that connects just as another one leaves
}

for ((r = 0; r < runs; ++r)); do
  for i in "${!dirs[@]}"; do one_run "${dirs[$i]}" >>"$work/runs.$i"; done
done
for i in "${!dirs[@]}"; do
  echo "${dirs[$i]}: $runs runs"
  for c in 1 2; do
    name=$([[ $c == 1 ]] && echo "ms to status line" || echo "RSS KiB")
    printf '  %-18s ' "$name"
    echo "$(spread "$work/runs.$i" $c) (min / median / max)"
  done
done
