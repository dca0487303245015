#!/usr/bin/env bash
# scripts/check-includes.sh against one-file trees: each row is a file, the include it makes,
# and whether the check must accept it.
# Usage: tests/scripts/check_includes_test.sh <source-dir>
set -uo pipefail
check=$1/scripts/check-includes.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

rows=(
  # file                     include                          accepted
  "snow/snowflake.cpp        \"gfx/graphics.h\"               yes"
  "snow/snowflake.cpp        \"bgi/core/call_state.h\"        no"
  "display/graph.cpp         \"snow/apexs.h\"                 no"
  "app/main.cpp              \"display/graph.h\"              yes"
  "app/frame.cpp             \"bgi/core/pages.h\"             no"
  "bgi/core/binding.cpp      \"bgi/core/call_state.h\"        yes"
  "bgi/core/binding.cpp      \"bgi/x11/window_x11.h\"         no"
  "bgi/core/binding.cpp      \"bgi/window/backend.h\"         no"
  "bgi/core/raster.cpp       <X11/Xlib.h>                     no"
  "bgi/core/binding.cpp      \"bgi/pause/pause.h\"            yes"
  "bgi/pause/pause_linux.cpp \"bgi/core/call_state.h\"        no"
  "bgi/pause/pause_win32.cpp <windows.h>                      yes"
  "bgi/pause/pause_linux.cpp <windows.h>                      no"
  "bgi/x11/window_x11.cpp    <X11/Xlib.h>                     yes"
  "bgi/x11/window_x11.cpp    \"bgi/core/core_port.h\"         yes"
  "bgi/x11/window_x11.cpp    \"bgi/window/backend.h\"         yes"
  "bgi/x11/window_x11.cpp    \"bgi/core/call_state.h\"        no"
  "bgi/x11/window_x11.cpp    \"bgi/wayland/window_wayland.h\" no"
  "bgi/x11/window_x11.cpp    <wayland-client.h>               no"
  "bgi/wayland/window_wayland.cpp <wayland-client.h>          yes"
  "bgi/wayland/window_wayland.cpp <X11/Xlib.h>                no"
  "bgi/window/window_thread.cpp \"bgi/window/backend.h\"      yes"
  "bgi/window/window_thread.cpp \"bgi/x11/window_x11.h\"      no"
  "bgi/window/window_thread.cpp <X11/Xlib.h>                  no"
  "bgi/backends_linux.cpp    \"bgi/x11/window_x11.h\"         yes"
  "bgi/backends_linux.cpp    \"bgi/x11/x_image.h\"            no"
  "bgi/backends_linux.cpp    \"bgi/core/call_state.h\"        no"
  "bgi/window/window_thread.cpp \"bgi/wayland/window_wayland.h\" no"
  "bgi/window/waker_win32.cpp <windows.h>                     yes"
  "bgi/window/waker_linux.cpp <windows.h>                     no"
  "bgi/null/window_null.cpp  \"bgi/core/window_port.h\"       yes"
  "bgi/null/backend_null.cpp \"bgi/window/backend.h\"         yes"
  "bgi/window/window_thread.cpp \"bgi/null/window_null.h\"    no"
  "bgi/backends_win32.cpp    \"bgi/null/window_null.h\"       yes"
  "bgi/null/window_null.cpp  \"bgi/x11/window_x11.h\"         no"
  "bgi/null/window_null.cpp  <X11/Xlib.h>                     no"
  "bgi/pause/pause_win32.cpp \"bgi/core/call_state.h\"        no"
  "bgi/core/call_state.cpp   <windows.h>                      no"
  "bgi/win32/window_win32.cpp <windows.h>                     yes"
  "bgi/win32/window_win32.cpp \"bgi/core/core_port.h\"       yes"
  "bgi/win32/window_win32.cpp \"bgi/x11/window_x11.h\"       no"
  "bgi/cocoa/window_cocoa.mm <AppKit/AppKit.h>                yes"
  "bgi/cocoa/window_cocoa.mm \"bgi/window/waker.h\"          yes"
  "bgi/cocoa/window_cocoa.mm \"bgi/x11/window_x11.h\"        no"
  "bgi/window/host_main.cpp  <AppKit/AppKit.h>                no"
  "bgi/x11/window_x11.cpp    <Foundation/Foundation.h>        no"
  "bgi/backends_cocoa.cpp    \"bgi/cocoa/window_cocoa.h\"     yes"
  "capture/session.cpp       \"bgi/core/state_view.h\"        yes"
  "capture/session.cpp       \"bgi/core/core_port.h\"         no"
  "capture/session.cpp       \"tests/support/gfx_record.h\"   no"
  "tools/window_latency.cpp  <X11/Xlib.h>                     yes"
  "tools/icon/icon.cpp       \"bgi/core/state_view.h\"        yes"
  "tools/icon/icon.cpp       \"bgi/core/core_port.h\"         no"
  "display/graph.cpp         <X11/Xlib.h>                     no"
  "tests/bgi/core/x_test.cpp \"bgi/core/call_state.h\"        yes"
  "bench/frame_bench.cpp     <X11/Xlib.h>                     no"
  "bench/x_reference.cpp     <X11/Xlib.h>                     yes"
  "snow/apexs.cpp            <vector>                         yes"
)
failed=0
for row in "${rows[@]}"; do
  read -r file include accepted <<<"$row"
  rm -rf "${tree:?}"/*
  mkdir -p "$tree/$(dirname "$file")"
  printf '// one include\n  #  include %s\n' "$include" >"$tree/$file"
  if out=$("$check" "$tree" 2>&1); then got=yes; else got=no; fi
  if [[ $got != "$accepted" ]]; then
    echo "FAIL: $file including $include: accepted $got, want $accepted ($out)"
    failed=1
  elif [[ $got == no && $out != *"$file:2 includes"* ]]; then
    echo "FAIL: $file including $include: refused without naming the line: $out"
    failed=1
  fi
done
exit $failed
