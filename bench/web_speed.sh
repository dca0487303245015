#!/usr/bin/env bash
# Measures snowfall.html against a page that only puts a whole picture each refresh, in headless
# Chromium with software compositing (bench/web_speed.mjs says what is measured).
# Usage: bench/web_speed.sh [build-dir[,build-dir...]] [seconds] [rounds]   (defaults: build/web
#        10 3; the web preset built, which also installs playwright-core for its tests). Several
#        build dirs are measured in the same rounds, so a before/after comparison sees the same load.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
IFS=, read -r -a builds <<<"${1:-build/web}"
pages=
for build in "${builds[@]}"; do
  page=$build/app/snowfall.html
  [[ -f $page ]] || { echo "no $page: build the web preset first" >&2; exit 1; }
  pages+=${pages:+,}$page
done
modules=${builds[0]}/tests/web/node_modules
if [[ ! -d $modules/playwright-core ]]; then
  (cd "${builds[0]}/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
fi
seconds=${2:-10}
rounds=${3:-3}
bench_init
# Chromium's profiles go in $work too, so that nothing is left should node be killed.
TMPDIR=$work node bench/web_speed.mjs "$modules" "$pages" "$seconds" "$rounds" "$work/rounds"

names=("turns/s" "presents/s" "renderer %" "gpu %" "both %")
for kind in $(awk '{ print $1 }' "$work/rounds" | awk '!seen[$1]++'); do
  awk -v k="$kind" '$1 == k { $1 = ""; print }' "$work/rounds" >"$work/rounds.$kind"
  report "$kind" "$work/rounds.$kind" "${names[@]}"
done
