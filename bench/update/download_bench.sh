#!/bin/sh
# Release download plus signature check over loopback HTTPS: the updater's own
# code (update_download_bench) beside curl and minisign on the same file.
#
#   bench/update/download_bench.sh BUILD_DIR [SIZE_MB] [RUNS]
#
# BUILD_DIR must have been configured with -DOVRA_BUILD_BENCHMARKS=ON; the
# script builds the bench program there. Everything else lives in a temporary
# folder that is removed at the end.
set -eu

build=${1:?usage: download_bench.sh BUILD_DIR [SIZE_MB] [RUNS]}
size_mb=${2:-100}
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
key_dir=$here/../../tests/fixtures/update_key
port=${OVRA_BENCH_PORT:-18443}

cmake --build "$build" --target update_download_bench >/dev/null
bench=$(find "$build" -name update_download_bench -type f -perm -u+x | head -n 1)

. "$here/serve_release.sh"

echo "== updater: download_release (hashing as the bytes arrive) + the signature check, ${size_mb} MiB, $runs runs"
/usr/bin/time -f "bench process: peak RSS %M KiB, user %U s, system %S s" \
    "$bench" "$url" "$work/ca.crt" "$work/release.minisig" "$key_dir/test.pub" "$runs" \
    | tee "$work/updater.out"

echo "== curl -o /dev/null, then minisign -V (same file, from disk)"
: > "$work/tools.out"
for run in $(seq "$runs"); do
    t0=$(date +%s%N)
    curl -s --cacert "$work/ca.crt" -o /dev/null "$url"
    t1=$(date +%s%N)
    minisign -V -q -p "$key_dir/test.pub" -m "$work/www/release.bin" -x "$work/release.minisig"
    t2=$(date +%s%N)
    echo "run $run: curl $(( (t1 - t0) / 1000000 )) ms, minisign -V $(( (t2 - t1) / 1000000 )) ms"
    echo "$(( (t1 - t0) / 1000 )) $(( (t2 - t1) / 1000 ))" >> "$work/tools.out"
done
/usr/bin/time -f "peak RSS of curl: %M KiB" \
    curl -s --cacert "$work/ca.crt" -o /dev/null "$url"
/usr/bin/time -f "peak RSS of minisign -V: %M KiB" \
    minisign -V -q -p "$key_dir/test.pub" -m "$work/www/release.bin" -x "$work/release.minisig"

# Medians of the tools (microseconds in the file) against the updater's.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
curl_us=$(cut -d' ' -f1 "$work/tools.out" | median)
minisign_us=$(cut -d' ' -f2 "$work/tools.out" | median)
updater_ms=$(sed -n 's/^updater_total_ms //p' "$work/updater.out")
awk -v u="$updater_ms" -v c="$curl_us" -v m="$minisign_us" 'BEGIN {
    t = (c + m) / 1000
    printf "== medians: updater %.1f ms; curl %.1f ms + minisign -V %.1f ms = %.1f ms; ratio %.2fx\n",
           u, c / 1000, m / 1000, t, u / t
}'
