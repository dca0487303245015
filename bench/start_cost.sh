#!/usr/bin/env bash
# Measures snowfall's start under Xvfb: the time from exec to its status line on standard output,
# and its resident memory (VmRSS) two seconds after it started, over a number of runs.
# Usage: bench/start_cost.sh [build-dir[,build-dir...]] [runs]   (defaults: build/default 10)
#        With several build dirs the runs alternate between them.
set -euo pipefail
cd "$(dirname "$0")/.."
builds=${1:-build/default}
runs=${2:-10}
IFS=, read -r -a dirs <<<"$builds"
work=$(mktemp -d)
xvfb=
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
mkfifo "$work/fd"
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/fd" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$work/fd"

# One run of $1: prints "milliseconds-to-status-line rss-kib".
one_run() {
  python3 - "$1/app/snowfall" ":$display" <<'PY'
import os, subprocess, sys, time
env = dict(os.environ, DISPLAY=sys.argv[2])
env.pop("WAYLAND_DISPLAY", None)
t0 = time.monotonic()
p = subprocess.Popen([sys.argv[1]], stdout=subprocess.PIPE, env=env)
line = p.stdout.readline()
t1 = time.monotonic()
time.sleep(2 - (t1 - t0))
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
    awk -v c=$c '{ print $c }' "$work/runs.$i" | sort -g |
      awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                                printf "%s / %s / %s (min / median / max)\n", v[1], m, v[NR] }'
  done
done
