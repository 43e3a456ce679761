#!/usr/bin/env bash
# Extracting every entry of a ~100 MB RAR 5 archive: poclet-engine (through
# the UnRAR library) against unrar x on the same file, best of five runs
# each (RUNS=n for another count), printed as a speed ratio.
#   bench/engine_rar.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/lib.sh" "$@"
bench_build poclet-engine
engine="$build/engine/poclet-engine"

runs="${RUNS:-5}"
work="$(mktemp -d "${TMPDIR:-/tmp}/poclet-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"

echo "making the archive in $work ..." >&2
# Base64 of random bytes (packs to about 3/4) and line text, 64 KB to 32 MB.
i=0
for size in 65536 1048576 8388608 33554432; do
  for n in 1 2 3; do
    i=$((i + 1))
    head -c $((size * 3 / 4)) /dev/urandom | base64 -w 76 > "$work/src/b$i.txt"
    seq $((i * 1000000)) $((i * 1000000 + size / 9)) > "$work/src/t$i.txt"
  done
done
(cd "$work/src" && rar a -idq -m3 ../a.rar .)
rm -rf "$work/src"

engine_request "$work/a.rar" rar "$work/out" > "$work/request.json"
count=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["ids"]))' "$work/request.json")
cat "$work/a.rar" > /dev/null  # warm the page cache

engine_r=$(best_of "$runs" "$work/out" sh -c "exec \"$engine\" < \"$work/request.json\"")
unrar_r=$(best_of "$runs" "$work/out" unrar x -y -idq "$work/a.rar" "$work/out/")

printf 'archive: %d MB, %s entries\n' $(( $(stat -c %s "$work/a.rar") / 1000000 )) "$count"
printf '%-14s %8s s %10s KiB peak\n' "poclet-engine" ${engine_r} "unrar x" ${unrar_r}
awk -v e="${engine_r% *}" -v u="${unrar_r% *}" 'BEGIN {
  printf "engine speed against unrar x: %.2fx (target 0.95x or better)\n", u / e
}'
