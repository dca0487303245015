#!/usr/bin/env bash
# The style and static checks: clang-format on every tracked C++ file (nothing is rewritten),
# clang-tidy on product code (snow, display, app, bgi, capture, tools) with .clang-tidy, the
# Windows sources for the MinGW-w64 target, the web sources for Emscripten's, the include
# boundaries (scripts/check-includes.sh), and that the paths and bgi:: names the pages write in
# backticks exist (scripts/check-docs.sh). Each runs in full; status 1 if any failed.
# Usage: scripts/lint.sh      (CI runs it from scripts/test.sh)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
failed=()

echo "--- clang-format" >&2
git ls-files -z '*.h' '*.hpp' '*.cpp' '*.cc' | xargs -0 clang-format --dry-run -Werror || failed+=(format)

echo "--- clang-tidy" >&2
# A configure-only build directory of its own, for the compile commands.
# The Wayland protocol headers are generated, so they are made first.
if cmake -S . -B build/lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null &&
  cmake --build build/lint --target bgi_wayland_protocols wltest_protocols >/dev/null; then
  git ls-files -z 'snow/*.cpp' 'display/*.cpp' 'app/*.cpp' 'bgi/*.cpp' 'capture/*.cpp' 'tools/*.cpp' \
    ':!:*_win32.cpp' ':!:*_emscripten.cpp' ':!:*_macos.cpp' ':!:bgi/web/*' ':!:bgi/backends_cocoa.cpp' |
    xargs -0 -n 1 -P "$jobs" bash -c 'set -o pipefail
      clang-tidy -p build/lint --quiet --header-filter="^$PWD/(snow|display|app|bgi|capture|tools|gfx)/" \
        "$0" 2>&1 | { grep -v " warnings\? generated\.$" || true; }' ||
    failed+=(tidy)
else
  failed+=(tidy)
fi

echo "--- clang-tidy, Windows sources" >&2
# No Linux build compiles them: clang reads them for the MinGW-w64 target, with its headers and
# libstdc++ (the windows preset compiles them with warnings as errors).
mingw_cxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ 2>/dev/null | tail -n 1)
if [[ -n $mingw_cxx ]]; then
  git ls-files -z '*_win32.cpp' ':!:tests/*' |
    xargs -0 -n 1 -P "$jobs" bash -c 'set -o pipefail
      clang-tidy --quiet --header-filter="^$PWD/(bgi|gfx)/" "$1" -- --target=x86_64-w64-mingw32 \
        -std=c++17 -I"$PWD" -isystem "$0" -isystem "$0/x86_64-w64-mingw32" 2>&1 |
        { grep -v " warnings\? generated\.$" || true; }' "$mingw_cxx" ||
    failed+=(tidy-windows)
else
  echo "lint: no MinGW-w64 C++ headers (g++-mingw-w64-x86-64-posix)" >&2
  failed+=(tidy-windows)
fi

echo "--- clang-tidy, web sources" >&2
# Only the web build compiles them: clang reads them for Emscripten's target, with its C library
# and libc++ from Debian's emscripten (the web preset compiles them with warnings as errors).
sysroot=/usr/share/emscripten/cache/sysroot
if [[ -d $sysroot/include/c++/v1 ]]; then
  git ls-files -z 'bgi/web/*.cpp' '*_emscripten.cpp' ':!:tests/*' |
    xargs -0 -n 1 -P "$jobs" bash -c 'set -o pipefail
      clang-tidy --quiet --header-filter="^$PWD/(bgi|gfx)/" "$1" -- \
        --target=wasm32-unknown-emscripten -std=c++17 -I"$PWD" --sysroot="$0" \
        -isystem "$0/include/c++/v1" -isystem "$0/include" -D__EMSCRIPTEN__ -DEMSCRIPTEN \
        -D_LIBCPP_ABI_VERSION=2 2>&1 | { grep -v " warnings\? generated\.$" || true; }' "$sysroot" ||
    failed+=(tidy-web)
else
  echo "lint: no Emscripten C library and libc++ (emscripten)" >&2
  failed+=(tidy-web)
fi

echo "--- include boundaries" >&2
scripts/check-includes.sh || failed+=(includes)

echo "--- names in the documentation" >&2
scripts/check-docs.sh || failed+=(docs)

if ((${#failed[@]})); then
  echo "lint: failed: ${failed[*]}" >&2
  exit 1
fi
echo "lint: clean" >&2
