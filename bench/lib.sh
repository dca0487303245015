# What the bench scripts share; sourced by them, not run. It changes to the repository's top
# folder and makes $work, a temporary folder that goes at exit together with every process
# the script handed to bench_track, whatever the script's status: the status stays the script's.
# CPU times are summed in awk with %.0f: this machine's awk caps printf "%d" at 2^31 - 1, which
# is 2.1 s in nanoseconds.
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bench_pids=()    # killed at exit
bench_groups=()  # process groups (setsid), killed at exit

# bench_init: makes $work (0700, in TMPDIR or /tmp) and sets the exit trap.
bench_init() {
  work=$(mktemp -d -t snowfall-bench.XXXXXX)
  chmod 700 "$work"
  trap bench_cleanup EXIT
}

bench_cleanup() {
  local status=$? p
  set +e  # a killed process's status must not end the cleanup
  for p in "${bench_pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${bench_groups[@]}"; do kill -KILL -- "-$p" 2>/dev/null; done
  for p in "${bench_pids[@]}" "${bench_groups[@]}"; do wait "$p" 2>/dev/null; done
  [[ -n ${work:-} ]] && rm -rf "$work"
  exit "$status"
}

bench_track() { bench_pids+=("$@"); }
bench_track_group() { bench_groups+=("$@"); }

# bench_stop pid...: ends processes this script started and forgets them. The first ones first:
# the program before its server, or it reports the server lost.
bench_stop() {
  local p q kept
  for p in "$@"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
    kept=()
    for q in "${bench_pids[@]}"; do [[ $q == "$p" ]] || kept+=("$q"); done
    bench_pids=("${kept[@]}")
  done
}

# bench_xvfb [depth] [size]: starts an Xvfb of its own display (a 1024x768 screen unless a size
# is given); sets $xvfb (its pid) and $display (its number).
bench_xvfb() {
  rm -f "$work/displayfd"
  mkfifo "$work/displayfd"
  Xvfb -displayfd 9 -screen 0 "${2:-1024x768}x${1:-24}" -nolisten tcp 9>"$work/displayfd" >/dev/null 2>&1 &
  xvfb=$!
  bench_track "$xvfb"
  display=
  read -r display <"$work/displayfd" || true
  rm -f "$work/displayfd"
  [[ -n $display ]] || { echo "Xvfb did not start" >&2; exit 1; }
}

# Runs a program on X11 alone, even in a Wayland session: with neither WAYLAND_DISPLAY nor
# XDG_RUNTIME_DIR it finds no compositor (an empty WAYLAND_DISPLAY still means wayland-0).
on_x11=(env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u XDG_RUNTIME_DIR)

# CPU time in ns: cpu_ns pid (all of its threads), thread_ns pid tid (one thread); thread_of
# pid name: the thread of that name.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
thread_ns() { cut -d' ' -f1 /proc/"$1"/task/"$2"/schedstat; }
thread_of() { grep -lx "$2" /proc/"$1"/task/*/comm | head -1 | cut -d/ -f5; }

# cpu_times task...: one line of CPU times in ns, one for each task, "pid" (all of its threads)
# or "pid/tid" (one thread), then the time on the clock: two such lines give each task's share
# of one core over the time between them (cpu_shares).
cpu_times() {
  local s
  for s in "$@"; do
    if [[ $s == */* ]]; then thread_ns "${s%/*}" "${s#*/}"; else cpu_ns "$s"; fi
  done | tr '\n' ' '
  date +%s%N
}

# An awk function for the scripts' own awk programs: cpu_shares(before, after, share) fills
# share[i] with task i's % of one core between two cpu_times lines and returns the seconds.
cpu_shares_awk='
function cpu_shares(before, after, share,   a, b, n, i, t) {
  n = split(before, a); split(after, b); t = b[n] - a[n]
  for (i = 1; i < n; ++i) share[i] = 100 * (b[i] - a[i]) / t
  return t / 1e9
}'

# bench_need build-dir file...: each file (relative to the build) is an executable there.
bench_need() {
  local b=$1 f
  shift
  for f in "$@"; do
    [[ -x $b/$f ]] || { echo "no $b/$f: build the default preset first" >&2; exit 1; }
  done
}

# perf_can_count: whether perf is here and may count system calls (its tracepoints need root or
# perf_event_paranoid <= -1).
perf_can_count() {
  command -v perf >/dev/null && perf stat -e syscalls:sys_enter_clock_nanosleep -- true 2>/dev/null
}

# window_thread_of pid program: waits past the program's start-up and sets $window to its
# window thread, or ends the script.
window_thread_of() {
  sleep 2
  window=$(thread_of "$1" gfx-window)
  [[ -n $window ]] || { echo "no window thread in $2" >&2; exit 1; }
}

# count_calls seconds tids event...: counts the events (system call tracepoints) of each thread
# (a comma-separated list) for that many seconds, without tracing them; perf_counts then prints
# them as "tid event count" lines.
count_calls() {
  local seconds=$1 tids=$2 e events=()
  shift 2
  for e in "$@"; do events+=(-e "$e"); done
  perf stat -x, --per-thread -o "$work/perf" -t "$tids" "${events[@]}" -- sleep "$seconds"
}
# perf stat's lines: comm-tid,count,unit,event,...
perf_counts() {
  awk -F, '/^#/ || NF < 4 { next } { tid = $1; sub(/.*-/, "", tid); print tid, $4, $2 }' "$work/perf"
}

# spread file column: "min / median / max" of that column of a file of rounds, one line each
# (the median of an even count is the mean of the middle two); "-" where the column is "-".
spread() {
  awk -v c="$2" '{ print $c }' "$1" | sort -g |
    awk '$1 == "-" { dash = 1 } { v[NR] = $1 }
      END { if (dash || !NR) { print "-"; exit }
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%s / %s / %s\n", v[1], m, v[NR] }'
}

# report heading file name...: under "<heading>: min / median / max of ...", one line for each
# column of the rounds in file, named in order.
report() {
  local heading=$1 file=$2 c
  shift 2
  local names=("$@")
  echo "$heading: min / median / max of $rounds rounds of ${seconds} s"
  for c in "${!names[@]}"; do
    printf '  %-18s ' "${names[$c]}"
    spread "$file" $((c + 1))
  done
}

# load before|after: the machine's load averages, to read the figures by.
load() { printf 'load %-7s %s\n' "$1:" "$(cut -d' ' -f1-3 /proc/loadavg)"; }
