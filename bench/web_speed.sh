#!/usr/bin/env bash
# Measures snowfall.html against a page that only puts a whole picture each refresh, in headless
# Chromium with software compositing (bench/web_speed.mjs says what is measured).
# Usage: bench/web_speed.sh [build-dir] [seconds] [rounds]   (defaults: build/web 10 3; the
#        web preset built, which also installs playwright-core for its tests)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/web}
page=$build/app/snowfall.html
modules=$build/tests/web/node_modules
[[ -f $page ]] || { echo "no $page: build the web preset first" >&2; exit 1; }
if [[ ! -d $modules/playwright-core ]]; then
  (cd "$build/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
fi
exec node bench/web_speed.mjs "$modules" "$page" "${2:-10}" "${3:-3}"
