#!/usr/bin/env bash
# Extracting every entry of a ~200 MB ZIP archive of mixed Deflate files:
# poclet-engine against unzip and 7zz x on the same file, best of five runs
# each (RUNS=n for another count), printed as speed ratios; then the
# engine's peak memory on that archive and on one with a single 400 MB entry,
# which should be about the same.
#   bench/engine_zip.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/lib.sh" "$@"
bench_build poclet-engine
engine="$build/engine/poclet-engine"

runs="${RUNS:-5}"
work="$(mktemp -d "${TMPDIR:-/tmp}/poclet-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/text" "$work/src/b64" "$work/one"

echo "making the archives in $work ..." >&2
# Mixed entries: base64 of random bytes (deflates to about 3/4) and line
# text (to about 1/4), from 4 KB to 24 MB.
i=0
for size in 4096 65536 1048576 8388608 25165824; do
  for n in 1 2 3 4 5 6; do
    i=$((i + 1))
    head -c $((size * 3 / 4)) /dev/urandom | base64 -w 76 > "$work/src/b64/f$i.txt"
    seq $((i * 1000000)) $((i * 1000000 + size / 9)) > "$work/src/text/f$i.txt"
  done
done
(cd "$work/src" && zip -q -r ../mixed.zip .)
head -c $((300 * 1024 * 1024)) /dev/urandom | base64 -w 76 > "$work/one/big.txt"
(cd "$work/one" && zip -q ../one.zip big.txt)
rm -rf "$work/src" "$work/one"

run_engine() { "$engine" < "$work/request.json"; }
export -f run_engine
export engine work

engine_request "$work/mixed.zip" zip "$work/out" > "$work/request.json"
size=$(stat -c %s "$work/mixed.zip")
entries=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["ids"]))' "$work/request.json")
cat "$work/mixed.zip" > /dev/null  # warm the page cache

engine_r=$(best_of "$runs" "$work/out" bash -c run_engine)
unzip_r=$(best_of "$runs" "$work/out" unzip -q -o "$work/mixed.zip" -d "$work/out")
sevenz_r=$(best_of "$runs" "$work/out" 7zz x -y -bd -o"$work/out" "$work/mixed.zip")

engine_request "$work/one.zip" zip "$work/out" > "$work/request.json"
one_r=$(best_of "$runs" "$work/out" bash -c run_engine)

printf 'archive: %d MB, %s entries\n' $((size / 1000000)) "$entries"
printf '%-14s %8s s %10s KiB peak\n' "poclet-engine" ${engine_r} "unzip" ${unzip_r} "7zz x" ${sevenz_r}
awk -v e="${engine_r% *}" -v u="${unzip_r% *}" -v s="${sevenz_r% *}" 'BEGIN {
  printf "engine speed against unzip: %.2fx (target 0.95x or better)\n", u / e
  printf "engine speed against 7zz x: %.2fx\n", s / e
  printf "7zz x speed against unzip:  %.2fx\n", u / s
}'
printf 'engine peak memory: %s KiB on mixed entries, %s KiB on one 400 MB entry\n' "${engine_r#* }" "${one_r#* }"
