#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages snowfall needs that are not there yet.
# Usage: scripts/install-deps.sh [build|package|test|bench]   (build: compile and run; package:
# also make the .deb; test: also the test suite; bench: the test set and the measuring scripts)
set -euo pipefail

what=${1:-test}
# The build set: what the release build (scripts/run.sh) needs. The window's X11 backend is Xlib
# on a connection of its own (libx11-dev, with libxau-dev for the authority it sends), with
# shared memory images (libxext-dev) and the refresh rate from RandR (libxrandr-dev);
# snowfall-capture writes GIFs with giflib (libgif-dev).
# The Wayland window links wayland-client (libwayland-dev), generates its protocol code with
# wayland-scanner (libwayland-bin) from wayland-protocols' XML, and takes libdecor's API from its
# header (libdecor-0-dev; the library itself is loaded at run time).
pkgs=(cmake g++ make pkg-config libx11-dev libxau-dev libxext-dev libxrandr-dev libgif-dev
      libwayland-dev libwayland-bin wayland-protocols libdecor-0-dev)
if [[ $what == package || $what == test || $what == bench ]]; then
  # CPack works out the .deb's dependencies with dpkg-shlibdeps (dpkg-dev), which needs file.
  pkgs+=(dpkg-dev file)
fi
if [[ $what == test || $what == bench ]]; then
  # xvfb and openbox give the window tests a real X server and window manager; x11-utils has
  # xwininfo and xprop; libpng-dev lets the screenshot tool write PNGs; clang builds the fuzzer
  # and libclang-rt-14-dev has its libFuzzer and sanitizer runtimes; clang-format and clang-tidy
  # check the style and the product code (scripts/lint.sh). For the release check: lintian
  # checks the .deb and man-db renders the manual pages.
  pkgs+=(libgtest-dev libbenchmark-dev xvfb x11-utils openbox clang libclang-rt-14-dev libpng-dev
         clang-format clang-tidy lintian man-db)
  # The window tests stop the clock with libfaketime (a clock that stands still).
  pkgs+=(faketime)
  # The Windows build: MinGW-w64's compiler with posix threads, GoogleTest's source to build for
  # it, wine64 to run what it builds, and nsis (makensis) for CPack's installer, which the test
  # run makes and installs under Wine.
  pkgs+=(g++-mingw-w64-x86-64-posix googletest wine64 nsis)
  # The Wayland window tests run real compositors headless: sway (with grim for its pixels and
  # jq to read its tree), weston, and GNOME's mutter under its own D-Bus session (dbus); libdecor's
  # cairo plugin draws the title bar where the compositor draws none (weston, mutter); xwayland
  # for sway's X side, where mutter nests for screenshots of that title bar and xdotool clicks
  # its close button, and for the benchmark.
  pkgs+=(sway grim jq weston mutter dbus libdecor-0-0 libdecor-0-plugin-1-cairo xwayland xdotool)
  # KWin, the one compositor here with fractional scaling, nested in sway for the window at 1.5.
  pkgs+=(kwin-wayland)
  # The web page: Debian's emscripten builds it (offline, from its own prebuilt libraries) and
  # its tests drive Debian's chromium with playwright-core, which npm installs from
  # tests/web/package-lock.json. The machine's own node and npm serve where they exist; npm
  # (with Debian's nodejs) only where there is none.
  pkgs+=(emscripten chromium)
  # The AppKit window (bgi/cocoa) is built and tested here on GNUstep's AppKit: gnustep-make
  # (gnustep-config and GNUstep.sh), its AppKit (libgnustep-gui-dev) with a back end that draws on
  # X through cairo, and gcc's Objective-C++ (gobjc++); the tests run it under Xvfb.
  pkgs+=(gnustep-make libgnustep-gui-dev gnustep-back0.29-cairo gobjc++)
  command -v npm >/dev/null || pkgs+=(npm)
fi
if [[ $what == bench ]]; then
  # bench/program_speed.sh counts the program's sleeps and presents with perf.
  pkgs+=(linux-perf)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0

sudo=()
if ((EUID != 0)); then sudo=(sudo); fi

# The process holding one of apt's and dpkg's locks, if any (as /proc/locks lists them, so
# without root and without psmisc's fuser).
lock_holder() {
  local f ino
  for f in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock \
    /var/cache/apt/archives/lock; do
    ino=$(stat -c %i "$f" 2>/dev/null) || continue
    awk -v ino="$ino" '!/->/ { for (i = 2; i <= NF; ++i) if ($i ~ ":" ino "$") { print $(i - 1); exit } }' \
      /proc/locks
  done | head -n 1
}

# Another package manager (a desktop's unattended upgrades, say) may be at work: apt-get waits
# for it, and says so once. apt-get update gives up at once on a held lock whatever the
# timeout, so the wait is also ours.
lock_timeout=1800
apt_get() {
  local holder waited=0
  while holder=$(lock_holder) && [[ -n $holder ]]; do
    ((waited)) || echo "install-deps: waiting for another package manager to finish" \
      "(process $holder, $(cat /proc/"$holder"/comm 2>/dev/null || echo gone))" >&2
    ((waited < lock_timeout)) || { echo "install-deps: the package lock is still held after ${lock_timeout} s" >&2; exit 1; }
    sleep 1
    waited=$((waited + 1))
  done
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=$lock_timeout "$@"
}

echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt_get update
apt_get install -y --no-install-recommends "${missing[@]}" </dev/null
