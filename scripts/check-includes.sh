#!/usr/bin/env bash
# Checks which headers each module includes, so the boundaries the layout shows are kept:
# the model, the display control and the frame see the gfx/ seam only; the core never sees a
# window side, and of the platform only its pause (bgi/pause); the window thread (bgi/window)
# and its backends see the core only through its ports; the window thread sees no backend, and
# only the table (bgi/backends_*.cpp) includes theirs; each window system's headers appear
# only in its own backend folder; the capture reads pages through the inspection header; both
# may use the core's process header (standard descriptors, standard output's state). Every
# target's include root is the project root, so the compiler would accept any of these; this
# check does not.
# Usage: scripts/check-includes.sh [source-dir]   (default: this checkout). Status 1 and one
# line per include that breaks a rule.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

# The project headers a file in each module may include, as path prefixes. A module not named
# here (tests/, bench/) may include any of ours.
window_side="bgi/core/pages.h bgi/core/window_port.h bgi/core/core_port.h bgi/core/process.h
             bgi/core/recorded_page.h"
backend_port="bgi/window/backend.h bgi/window/waker.h bgi/window/poll_wait.h bgi/window/one_line.h"
backend_tables="bgi/x11/window_x11.h bgi/wayland/window_wayland.h bgi/win32/window_win32.h
                bgi/cocoa/window_cocoa.h bgi/null/window_null.h"
allowed_ours() {  # sets ours
  case $1 in
    gfx/*) ours="gfx/" ;;
    snow/*) ours="gfx/ snow/" ;;
    display/*) ours="gfx/ display/" ;;
    app/*) ours="gfx/ snow/ display/ app/" ;;
    bgi/core/*) ours="gfx/ bgi/core/ bgi/pause/pause.h" ;;
    bgi/pause/*) ours="bgi/pause/" ;;
    bgi/backends_*.cpp) ours="bgi/window/backend.h $backend_tables" ;;
    bgi/window/*) ours="$window_side bgi/window/" ;;
    bgi/x11/* | bgi/wayland/* | bgi/win32/* | bgi/cocoa/* | bgi/web/* | bgi/null/*)
      local side=${1#bgi/}; ours="$window_side $backend_port bgi/${side%%/*}/" ;;
    bgi/*/*) local side=${1#bgi/}; ours="$window_side bgi/${side%%/*}/" ;;
    capture/*) ours="gfx/ snow/ display/ app/ capture/ bgi/core/pages.h bgi/core/state_view.h"
      ours+=" bgi/core/process.h" ;;
    tools/icon/*) ours="gfx/ snow/ tools/icon/ bgi/core/pages.h bgi/core/state_view.h" ;;
    tools/*) ours="tools/" ;;
    *) ours="*" ;;
  esac
}

# System headers that belong to one place: each window system's backend, the X and Wayland
# clients of the tools and tests (and bench/x_reference.cpp, the X yardstick of the program's
# bench), the Win32 platform files.
allowed_system() {
  case $2 in
    X11/*) [[ $1 == bgi/x11/* || $1 == tools/* || $1 == tests/* || $1 == bench/x_reference.cpp ]] ;;
    wayland-*.h | libdecor*.h | *-client-protocol.h)
      [[ $1 == bgi/wayland/* || $1 == tools/* || $1 == tests/* ]] ;;
    AppKit/* | Foundation/* | Cocoa/*) [[ $1 == bgi/cocoa/* ]] ;;
    windows.h | Windows.h)
      [[ $1 == bgi/win32/* || $1 == bgi/window/*_win32.cpp || $1 == bgi/pause/*_win32.cpp ||
         $1 == bgi/host/*_win32.cpp || $1 == tools/* || $1 == tests/* ]] ;;
    *) true ;;
  esac
}

bad=0
complain() {
  echo "check-includes: $1:$2 includes $3, which $4 may not" >&2
  bad=1
}

while IFS=: read -r file line text; do
  file=${file#./}
  allowed_ours "$file"
  if [[ $text =~ ^[[:space:]]*#[[:space:]]*(include|import)[[:space:]]*\"([^\"]+)\" ]]; then
    header=${BASH_REMATCH[2]}
    [[ $ours == "*" ]] && continue
    ok=0
    for prefix in $ours; do
      [[ $header == "$prefix"* ]] && ok=1 && break
    done
    ((ok)) || complain "$file" "$line" "\"$header\"" "${file%/*}/"
  elif [[ $text =~ ^[[:space:]]*#[[:space:]]*(include|import)[[:space:]]*\<([^\>]+)\> ]]; then
    header=${BASH_REMATCH[2]}
    allowed_system "$file" "$header" || complain "$file" "$line" "<$header>" "${file%/*}/"
  fi
done < <(find . -path ./build -prune -o -path './.*' -prune -o -type f \
           \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.m' \
              -o -name '*.mm' \) -print0 |
         xargs -0 grep -H -n -E '^[[:space:]]*#[[:space:]]*(include|import)' || true)

exit $bad
