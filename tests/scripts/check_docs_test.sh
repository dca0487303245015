#!/usr/bin/env bash
# scripts/check-docs.sh against a small tracked tree: each row is a line of docs/design.md and
# whether the check must accept it.
# Usage: tests/scripts/check_docs_test.sh <source-dir>
set -uo pipefail
check=$1/scripts/check-docs.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bgi/core" "$tree/bench" "$tree/docs"
printf 'struct page_list {\n};\nint draw_line(int x);\n' >"$tree/bgi/core/pages.h"
printf 'foreach(composite windowed headless)\n  add_library(bgi::${composite} ALIAS bgi_${composite})\nendforeach()\n' \
  >"$tree/bgi/CMakeLists.txt"
printf 'add_executable(sleep_loop sleep_loop.cpp)\n' >"$tree/bench/CMakeLists.txt"
touch "$tree/bench/sleep_loop.cpp" "$tree/README.md" "$tree/docs/design.md"
git -C "$tree" init -q && git -C "$tree" add . || exit 1

rows=(
  # a line of docs/design.md                     accepted
  'the pages (`bgi/core/pages.h`) are kept       | yes'
  'a header gone: `bgi/core/page.h`              | no'
  'a folder: `bgi/core`, and `bgi/core/`          | yes'
  'half a folder name: `bgi/cor`                 | no'
  'a folder gone: `bgi/sdl`                      | no'
  'a pattern: `bgi/core/*.h`                     | yes'
  'a pattern that matches nothing: `bgi/*.cpp`   | no'
  'a program built there: `bench/sleep_loop 20 3` | yes'
  'and its Windows name: `bench/sleep_loop.exe`  | yes'
  'a program built nowhere: `bench/pause_loop`   | no'
  'a command: `bench/run.sh build/default`       | no'
  'not in the repository: `build/default/app/x`  | yes'
  'a line of a file: `bgi/core/pages.h:2`        | yes'
  'libraries: `bgi::windowed`, `bgi::headless`   | yes'
  'a library gone: `bgi::sdl`                    | no'
  'declared: `bgi::page_list`, `bgi::draw_line`  | yes'
  'named but not declared: `bgi::page`           | no'
  'a span over a line break: `bgi::windowed
   and bgi::page`                                | no'
)
failed=0
for row in "${rows[@]}"; do
  text=${row%|*}
  accepted=${row##*| }
  printf '# Design\n\n%s\n' "$text" >"$tree/docs/design.md"
  if out=$("$check" "$tree" 2>&1); then got=yes; else got=no; fi
  if [[ $got != "$accepted" ]]; then
    echo "FAIL: \"$text\": accepted $got, want $accepted ($out)"
    failed=1
  elif [[ $got == no && $out != docs/design.md:3:* ]]; then
    echo "FAIL: \"$text\": refused without naming the line: $out"
    failed=1
  fi
done
# The comments of the code: each row is a file of the tree, its one line, and whether the
# check must accept it.
code_rows=(
  # file            its line                                          accepted
  'bgi/core/a.h     | // drawn by bgi/core/pages.h, see `bgi/core`      | yes'
  'bgi/core/a.h     | // the SDL window (bgi/sdl/window_sdl.cpp)        | no'
  'bgi/core/a.cpp   | int x;  // as `bgi/core/page.h` says              | no'
  'bgi/core/a.h     | // a pattern: bgi/core/*.h; a line: bgi/core/pages.h:2 | yes'
  'bgi/core/a.h     | // a pattern of nothing: bench/*.mm               | no'
  'bgi/core/a.h     | // words, not paths: bench/sleep, tests/snow       | yes'
  'bgi/core/a.h     | // elsewhere: build/default/x.h, /usr/include/bgi/x.h | yes'
  'bgi/core/a.h     | // bgi::page_list and bgi::windowed               | yes'
  'bgi/core/a.h     | // bgi::page                                      | no'
  'bench/run.sh     | # runs bench/sleep_loop.cpp                       | yes'
  'bench/run.sh     | # runs bench/sleep.cpp                            | no'
  'bench/run.sh     | x=${y#bgi/gone.h}; echo "# bgi/gone.h"          | yes'
  'bgi/CMakeLists.txt | # bgi/core/version.h is made from its .in       | yes'
  'bgi/CMakeLists.txt | # bgi/core/gone.h is made from nothing          | no'
)
touch "$tree/bgi/core/version.h.in"
printf '# Design\n' >"$tree/docs/design.md"
git -C "$tree" add . || exit 1
for row in "${code_rows[@]}"; do
  IFS='|' read -r file text accepted <<<"$row"
  file=${file// /}
  text=${text# }
  text=${text%"${text##*[! ]}"}
  accepted=${accepted// /}
  saved=$(mktemp)
  cp "$tree/$file" "$saved" 2>/dev/null || : >"$saved"
  printf '%s\n' "$text" >>"$tree/$file"
  git -C "$tree" add "$file" || exit 1
  if out=$("$check" "$tree" 2>&1); then got=yes; else got=no; fi
  if [[ $got != "$accepted" ]]; then
    echo "FAIL: $file \"$text\": accepted $got, want $accepted ($out)"
    failed=1
  elif [[ $got == no && $out != "$file:$(wc -l <"$tree/$file" | tr -d ' '):"* ]]; then
    echo "FAIL: $file \"$text\": refused without naming the line: $out"
    failed=1
  fi
  cp "$saved" "$tree/$file" && rm -f "$saved"
  git -C "$tree" add "$file" || exit 1
done
# Code blocks show commands and output, not names to check.
printf '# Design\n\n```\n`bgi/sdl`\n```\n' >"$tree/docs/design.md"
"$check" "$tree" >/dev/null || { echo "FAIL: a fenced block was checked"; failed=1; }
exit $failed
