#!/usr/bin/env bash
# Makes docs/snowfall.gif with snowfall-capture and reports the capture's speed.
# Usage: scripts/make-gif.sh [snowfall-capture options]
# Without options it makes the README picture: one full fall (490 frames), every 8th frame at
# 4 hundredths, which is the program's pace of 5 ms a frame at half the pictures of the
# capture's default (every 4th at 2 hundredths), to keep the file to a few hundred KB.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
cmake --preset default >/dev/null
cmake --build --preset default --target snowfall-capture -j2
mkdir -p docs

frames=490
args=("$@")
((${#args[@]})) || args=(--every 8)
for ((i = 0; i < ${#args[@]}; ++i)); do
  if [[ ${args[i]} == --frames ]]; then frames=${args[i + 1]:-$frames}; fi
done

start=$(date +%s%N)
build/default/capture/snowfall-capture "${args[@]}" docs/snowfall.gif >/dev/null
end=$(date +%s%N)

ns=$((end - start))
bytes=$(stat -c %s docs/snowfall.gif)
awk -v f="$frames" -v ns="$ns" -v b="$bytes" 'BEGIN {
  printf "docs/snowfall.gif: %d bytes (%.0f KB)\n", b, b / 1024
  s = ns / 1e9
  printf "%d frames rendered and encoded in %.3f s: %.0f frames per second\n", f, s, f / s
}'
