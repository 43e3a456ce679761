#!/usr/bin/env bash
# Extracting every entry of RAR 5 archives: poclet-engine (through the UnRAR
# library) against unrar x on the same file, best of five runs each (RUNS=n
# for another count), printed as speed ratios:
#   - a ~100 MB archive of 24 files, 64 KB to 32 MB;
#   - 6,000 small files, every other one too small for rar to copy its header
#     into the archive's quick-open record, once with rar's defaults and once
#     packed with -qo- (no record). The library rescans the record from its
#     start after each tested entry whose next header is not in it, so the
#     first figure falls as the entry count grows; the second is the engine's
#     own overhead;
#   - a solid archive of about 200 MB (200 files of base64 text), whole and
#     as a volume set of 50 MB parts;
# and a listing of that solid archive beside unrar x on it, as a ratio of
# paired medians (target under 0.05x: a listing reads headers only).
#   bench/engine_rar.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/lib.sh" "$@"
bench_build poclet-engine
engine="$build/engine/poclet-engine"

runs="${RUNS:-5}"
work="$(mktemp -d "${TMPDIR:-/tmp}/poclet-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/small"

echo "making the archives in $work ..." >&2
# Base64 of random bytes (packs to about 3/4) and line text, 64 KB to 32 MB.
i=0
for size in 65536 1048576 8388608 33554432; do
  for n in 1 2 3; do
    i=$((i + 1))
    head -c $((size * 3 / 4)) /dev/urandom | base64 -w 76 > "$work/src/b$i.txt"
    seq $((i * 1000000)) $((i * 1000000 + size / 9)) > "$work/src/t$i.txt"
  done
done
(cd "$work/src" && rar a -idq -m3 ../large.rar .)
rm -rf "$work/src"
python3 - "$work/small" <<'PY'
import os, sys
with open("/dev/urandom", "rb") as r:
    for i in range(6000):
        with open(os.path.join(sys.argv[1], f"f{i:04d}.bin"), "wb") as f:
            f.write(r.read(1000 if i % 2 else 8000))
PY
(cd "$work/small" && rar a -idq ../small.rar . && rar a -idq -qo- ../small-noqo.rar .)
rm -rf "$work/small"
mkdir -p "$work/solid"
for i in $(seq 200); do
  head -c 1000000 /dev/urandom | base64 -w 76 > "$work/solid/s$i.txt"
done
(cd "$work/solid" && rar a -idq -s ../solid.rar . && rar a -idq -s -v50m ../solid-set.rar .)
rm -rf "$work/solid"
solid_set=$(ls "$work"/solid-set.part*.rar | head -1)  # part1 or part01, as rar numbers them

# measure <label> <archive> [target text]: both tools on one archive, a line
# each and the ratio, followed by the target text.
measure() {
  local label=$1 archive=$2 target=${3:-"(target 0.95x or better)"} count engine_r unrar_r
  engine_request "$archive" rar "$work/out" > "$work/request.json"
  count=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["ids"]))' "$work/request.json")
  cat "$archive" > /dev/null  # warm the page cache
  engine_r=$(best_of "$runs" "$work/out" sh -c "exec \"$engine\" < \"$work/request.json\"")
  unrar_r=$(best_of "$runs" "$work/out" unrar x -y -idq "$archive" "$work/out/")
  printf '%s: %d MB, %s entries\n' "$label" $(( $(stat -c %s "$archive") / 1000000 )) "$count"
  printf '  %-14s %8s s %10s KiB peak\n' "poclet-engine" ${engine_r} "unrar x" ${unrar_r}
  awk -v e="${engine_r% *}" -v u="${unrar_r% *}" -v t="$target" 'BEGIN {
    printf "  engine speed against unrar x: %.2fx %s\n", u / e, t
  }'
}
measure "large files" "$work/large.rar"
measure "small files, quick-open record" "$work/small.rar" "(the library's rescans)"
measure "small files, no quick-open record" "$work/small-noqo.rar"
measure "solid" "$work/solid.rar"
measure "solid volume set, its first part" "$solid_set"

printf '{"path":"%s","format":"rar"}' "$work/solid.rar" > "$work/list.json"
read -r listed unrared ratio < <(paired "$runs" "$work/out" "exec \"$engine\" < \"$work/list.json\"" \
  "exec unrar x -y -idq \"$work/solid.rar\" \"$work/out/\"")
printf 'listing the solid archive: %d MB\n' $(( $(stat -c %s "$work/solid.rar") / 1000000 ))
printf '  %-14s %8.4f s   %-8s %8.4f s (medians)\n' "poclet-engine" "$listed" "unrar x" "$unrared"
printf '  listing time against unrar x: %.4fx (paired; target under 0.05x)\n' "$ratio"
