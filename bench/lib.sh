# Shared by the bench scripts: building what a script measures, timing a
# command the same way everywhere, and the engine's extract-everything
# request. Sourced after `set -euo pipefail` as
#   . "$(dirname "$0")/lib.sh" "$@"
# which sets root (the checkout) and build (the first argument, or build/),
# both absolute, so a script may change folder and still find its build.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
# A relative build folder is taken from where the script was started.
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac

# bench_build <target...>: configures the build folder with the benchmarks
# on and builds the given targets, quietly.
bench_build() {
  cmake -S "$root" -B "$build" -G Ninja -DPOCLET_BENCH=ON >/dev/null
  cmake --build "$build" -j 6 --target "$@" >/dev/null
}

# best_of <runs> <out-dir> <command...>: prints "seconds peak-KiB" of the
# fastest of <runs> runs, each into a fresh empty <out-dir> and after a sync,
# so one run's writes are not flushed during the next. A failing run fails,
# saying which command it was and what it printed.
best_of() {
  local runs=$1 out=$2 best="" line report
  shift 2
  report=$(mktemp "${TMPDIR:-/tmp}/poclet-bench-time-XXXXXX")
  for _ in $(seq "$runs"); do
    rm -rf "$out" && mkdir -p "$out"
    sync
    if ! /usr/bin/time -f '%e %M' -o "$report" "$@" >"$report.out" 2>&1; then
      echo "failed: $*" >&2
      tail -5 "$report.out" >&2
      rm -f "$report" "$report.out"
      return 1
    fi
    rm -f "$report.out"
    line=$(tail -1 "$report")
    if [ -z "$best" ] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then best="$line"; fi
  done
  rm -f "$report"
  echo "$best"
}

# engine_request <archive> <format> <output>: the request that has $engine
# extract every entry of the archive into <output>, counted from its listing.
engine_request() {
  local count
  count=$(printf '{"path":"%s","format":"%s"}' "$1" "$2" | "$engine" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
  python3 -c 'import json,sys; print(json.dumps({"path": sys.argv[1], "format": sys.argv[2], "output": sys.argv[3], "ids": list(range(int(sys.argv[4])))}))' \
    "$1" "$2" "$3" "$count"
}

# paired <runs> <out-dir> <command-a> <command-b>: runs the two shell commands
# in turn, A B A B ..., each into a fresh empty <out-dir> after a sync, and
# prints "median-a median-b median-ratio": wall seconds (microsecond clock)
# and the median of the A/B ratios taken pair by pair, which holds when the
# machine's speed drifts during the runs. A failing run fails.
paired() {
  local runs=$1 out=$2 a=$3 b=$4 start ta tb times=""
  for _ in $(seq "$runs"); do
    for which in a b; do
      rm -rf "$out" && mkdir -p "$out"
      sync
      start=$EPOCHREALTIME
      if [ "$which" = a ]; then sh -c "$a" >/dev/null 2>&1 || return 1; else sh -c "$b" >/dev/null 2>&1 || return 1; fi
      if [ "$which" = a ]; then ta=$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { print e - s }')
      else tb=$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { print e - s }'); fi
    done
    times+="$ta $tb"$'\n'
  done
  printf '%s' "$times" | python3 -c '
import statistics, sys
pairs = [tuple(map(float, line.split())) for line in sys.stdin if line.strip()]
print("%.4f %.4f %.4f" % (statistics.median(a for a, _ in pairs), statistics.median(b for _, b in pairs),
                          statistics.median(a / b for a, b in pairs)))'
}
