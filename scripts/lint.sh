#!/usr/bin/env bash
# The style and static checks: clang-format on every tracked C++ file (nothing is rewritten),
# clang-tidy on product code (snow, display, app, bgi, capture, tools) with .clang-tidy, and the
# include boundaries (scripts/check-includes.sh). Each runs in full; status 1 if any failed.
# Usage: scripts/lint.sh      (CI runs it from scripts/test.sh)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
failed=()

echo "--- clang-format" >&2
git ls-files -z '*.h' '*.hpp' '*.cpp' '*.cc' | xargs -0 clang-format --dry-run -Werror || failed+=(format)

echo "--- clang-tidy" >&2
# A configure-only build directory of its own, for the compile commands.
if cmake -S . -B build/lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null; then
  git ls-files -z 'snow/*.cpp' 'display/*.cpp' 'app/*.cpp' 'bgi/*.cpp' 'capture/*.cpp' 'tools/*.cpp' |
    xargs -0 -n 1 -P "$jobs" bash -c 'set -o pipefail
      clang-tidy -p build/lint --quiet --header-filter="^$PWD/(snow|display|app|bgi|capture|tools|gfx)/" \
        "$0" 2>&1 | { grep -v " warnings\? generated\.$" || true; }' ||
    failed+=(tidy)
else
  failed+=(tidy)
fi

echo "--- include boundaries" >&2
scripts/check-includes.sh || failed+=(includes)

if ((${#failed[@]})); then
  echo "lint: failed: ${failed[*]}" >&2
  exit 1
fi
echo "lint: clean" >&2
