#!/usr/bin/env bash
# Checks what a user gets, as a user gets it: the release build, configured and built in a fresh
# folder with every package that only the tests use hidden from CMake (and configured once more
# without giflib); `cmake --install` into a fresh prefix, twice; the .deb, checked by lintian,
# installed (or unpacked) and run: the window and capture tests against the installed programs,
# a short capture, both manual pages through man.
# Usage: scripts/check-release.sh [BUILD]   (BUILD has the test programs; default build/default,
# as `cmake --workflow --preset default` leaves it)
set -euo pipefail
cd "$(dirname "$0")/.."
tests=$(realpath "${1:-build/default}")
e2e_test=$tests/tests/e2e/snowfall_x_test
capture_test=$tests/tests/capture/capture_test
for t in "$e2e_test" "$capture_test"; do
  [[ -x $t ]] || { echo "check-release: no test program $t; build the default preset first" >&2; exit 1; }
done

work=$(mktemp -d)
installed_package=0
cleanup() {
  if ((installed_package)); then
    apt-get remove -y -o DPkg::Lock::Timeout=300 snowfall </dev/null >/dev/null || echo "check-release: could not remove the snowfall package" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "check-release: $*" >&2
  exit 1
}
step() { echo "--- $*" >&2; }
# Runs a command with its output kept back unless it fails.
quietly() {
  "$@" >"$work/quiet.log" 2>&1 || { cat "$work/quiet.log" >&2; fail "failed: $*"; }
}

# The packages the release build may use: the build set of scripts/install-deps.sh. Every other
# package the tree looks for is hidden, so one that creeps out of the test tree fails here.
# PkgConfig finds wayland-client and the Wayland protocols for the Wayland window.
allowed=" Threads X11 GIF PkgConfig "
hidden=() names=()
while read -r name; do
  [[ $allowed == *" $name "* ]] || { hidden+=("-DCMAKE_DISABLE_FIND_PACKAGE_$name=ON"); names+=("$name"); }
done < <(grep -rhoE --include=CMakeLists.txt --include='*.cmake' --exclude-dir=build --exclude-dir=.git \
           'find_package\( *[A-Za-z0-9_]+' . | sed -E 's/find_package\( *//' | sort -u)

step "release build in a fresh folder, with ${names[*]:-nothing} hidden"
release=$work/release
cmake --preset release -B "$release" --no-warn-unused-cli "${hidden[@]}" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "the release build does not configure without the test packages"; }
quietly cmake --build "$release" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$release/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $release/CMakeCache.txt"

step "release build without giflib: configures, and says snowfall-capture is left out"
cmake --preset release -B "$work/no-gif" --no-warn-unused-cli "${hidden[@]}" -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON \
  >"$work/no-gif.log" 2>&1 || { cat "$work/no-gif.log" >&2; fail "the release build does not configure without giflib"; }
grep -q "snowfall-capture is not built" "$work/no-gif.log" || { cat "$work/no-gif.log" >&2; fail "no word that snowfall-capture is left out"; }

# Runs the window and capture test programs against the snowfall and snowfall-capture in $1;
# run outside ctest, each has a time limit of its own, so a hang fails rather than stalls CI.
test_programs_in() {
  quietly timeout 900 env SNOWFALL_BIN="$1/snowfall" "$e2e_test"
  quietly timeout 900 env SNOWFALL_CAPTURE_EXE="$1/snowfall-capture" "$capture_test"
  echo "window and capture tests passed against $1" >&2
  [[ $("$1/snowfall-capture" --version) == "snowfall-capture $version" ]] || fail "$1/snowfall-capture --version is not $version"
}

step "cmake --install into a fresh prefix, twice"
prefix=$work/prefix
listing() { (cd "$prefix" && find . -printf '%y %m %P\n' | sort && find . -type f -exec sha256sum {} + | sort -k2); }
cmake --install "$release" --prefix "$prefix" >/dev/null
listing >"$work/first"
outside=$(grep -v "^$prefix/" "$release/install_manifest.txt" || true)
[[ -z $outside ]] || fail "installed outside the prefix: $outside"
cmake --install "$release" --prefix "$prefix" >/dev/null
listing >"$work/second"
diff -u "$work/first" "$work/second" >&2 || fail "a second install into the same prefix changed it"
for f in bin/snowfall bin/snowfall-capture share/man/man6/snowfall.6.gz share/man/man1/snowfall-capture.1.gz \
  share/applications/snowfall.desktop share/icons/hicolor/scalable/apps/snowfall.svg \
  share/doc/snowfall/README.md share/doc/snowfall/LICENSE; do
  [[ -s $prefix/$f ]] || fail "cmake --install left out $f"
done
# A session's PATH may lack the program's folder (root's has no /usr/games): the desktop entry
# names the installed program by its path. $1: the prefix the entry is under; $2: the path it
# must name; $3: where that program is on this machine.
desktop_runs() {
  local exec
  exec=$(sed -n 's/^Exec=//p' "$1/share/applications/snowfall.desktop")
  [[ $exec == "$2" ]] || fail "the desktop entry runs '$exec', not $2"
  [[ -x $3 ]] || fail "the desktop entry's $2 is not installed"
}
desktop_runs "$prefix" "$prefix/bin/snowfall" "$prefix/bin/snowfall"
for size in 16 24 32 48 64 96 128 256; do
  f=share/icons/hicolor/${size}x$size/apps/snowfall.png
  [[ -s $prefix/$f ]] || fail "cmake --install left out $f"
done
test_programs_in "$prefix/bin"

step "the .deb"
(cd "$release" && cpack --config CPackConfig.cmake -B "$work/package" >/dev/null)
deb=$work/package/snowfall_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { ls -l "$work/package" >&2; fail "no $(basename "$deb")"; }
dpkg-deb --field "$deb" Package Version Section Depends
dpkg-deb --contents "$deb"
# Errors and warnings fail; the remaining notes are shown.
lintian --fail-on error,warning --display-info "$deb" 2>/dev/null || fail "lintian found errors or warnings"

if ((EUID == 0)) && ! dpkg-query -W -f='${Status}' snowfall 2>/dev/null | grep -q 'install ok installed'; then
  step "installing the .deb with apt-get"
  # One package check at a time may install it system-wide on a shared machine.
  exec {lock}>"${TMPDIR:-/tmp}/snowfall-check-release.lock"
  flock "$lock"
  installed_package=1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=300 "$deb" </dev/null >/dev/null
  root=
else
  # Not root, or a snowfall package is installed already and stays as it is.
  step "unpacking the .deb into a scratch root"
  root=$work/root
  dpkg-deb -x "$deb" "$root"
fi
desktop_runs "$root/usr" /usr/games/snowfall "$root/usr/games/snowfall"
test_programs_in "$root/usr/games"
(cd "$work" && "$root/usr/games/snowfall-capture" --frames 10 out.gif >capture.out)
[[ $(cat "$work/capture.out") == " graph == OK" ]] || fail "snowfall-capture printed: $(cat "$work/capture.out")"
[[ $(head -c 6 "$work/out.gif") == GIF89a ]] || fail "snowfall-capture --frames 10 out.gif wrote no GIF"
for page in "$root/usr/share/man/man6/snowfall.6.gz" "$root/usr/share/man/man1/snowfall-capture.1.gz"; do
  said=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $said ]] || fail "man warns about $page: $said"
done
echo "check-release: all passed" >&2
