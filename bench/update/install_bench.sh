#!/bin/sh
# An accepted update from the user's answer to the installer start
# (update_install_bench), interleaved round by round with
# `curl -o file` + `minisign -V` on the same file over the same server.
#
#   bench/update/install_bench.sh BUILD_DIR [SIZE_MB] [RUNS] [OTHER_BUILD_DIR]
#
# With OTHER_BUILD_DIR (another build of the bench, say of an earlier commit)
# its program runs in the same rounds, so both compare in one run.
set -eu

build=${1:?usage: install_bench.sh BUILD_DIR [SIZE_MB] [RUNS] [OTHER_BUILD_DIR]}
size_mb=${2:-100}
runs=${3:-9}
other=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
key_dir=$here/../../tests/fixtures/update_key
port=${OVRA_BENCH_PORT:-18443}

find_bench() {
    cmake --build "$1" --target update_install_bench >/dev/null
    find "$1" -name update_install_bench -type f -perm -u+x | head -n 1
}
bench=$(find_bench "$build")
other_bench=
[ -n "$other" ] && other_bench=$(find_bench "$other")

. "$here/serve_release.sh"
size=$(stat -c %s "$work/www/release.bin")

# One accepted update; appends "ms peak_over_idle_kib" to $2.
run_updater() {
    program=$1
    out=$2
    rm -rf "$work/tmp"
    mkdir "$work/tmp"
    TMPDIR=$work/tmp /usr/bin/time -f %M -o "$work/rss" \
        "$program" "$url" "$work/ca.crt" "$work/release.minisig" "$key_dir/test.pub" \
        >"$work/console" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    end=$(date +%s%N)
    set -- $(sed -n 's/^accepted //p' "$work/err")
    installer=$(find "$work/tmp" -name 'Ovra-9.9.9-installer.exe')
    [ "$(stat -c %s "$installer")" = "$size" ] || { echo "installer not written" >&2; exit 1; }
    echo "$(( (end - $1) / 1000 )) $(( $(cat "$work/rss") - $2 ))" >> "$out"
}

run_tools() {
    rm -f "$work/release.bin"
    t0=$(date +%s%N)
    curl -s --cacert "$work/ca.crt" -o "$work/release.bin" "$url"
    minisign -V -q -p "$key_dir/test.pub" -m "$work/release.bin" -x "$work/release.minisig"
    t1=$(date +%s%N)
    echo "$(( (t1 - t0) / 1000 ))" >> "$1"
}

echo "== ${size_mb} MiB release, $runs rounds; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
: > "$work/updater" ; : > "$work/other" ; : > "$work/tools"
for round in $(seq "$runs"); do
    # The order alternates, so that neither side always runs on a warm cache.
    if [ $((round % 2)) -eq 1 ]; then
        run_updater "$bench" "$work/updater"
        [ -n "$other_bench" ] && run_updater "$other_bench" "$work/other"
        run_tools "$work/tools"
    else
        run_tools "$work/tools"
        [ -n "$other_bench" ] && run_updater "$other_bench" "$work/other"
        run_updater "$bench" "$work/updater"
    fi
    line="round $round: updater $(( $(tail -n 1 "$work/updater" | cut -d' ' -f1) / 1000 )) ms"
    [ -n "$other_bench" ] && line="$line, other $(( $(tail -n 1 "$work/other" | cut -d' ' -f1) / 1000 )) ms"
    echo "$line, curl + minisign -V $(( $(tail -n 1 "$work/tools") / 1000 )) ms"
done
echo "== load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

# Medians and the median of the per-round ratios.
summary() {
    paste -d' ' "$1" "$work/tools" | awk -v name="$2" -v size="$size" '
        function median(a, n,   i, j, t) {
            for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) {
                t = a[j]; a[j] = a[j - 1]; a[j - 1] = t
            }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        { u[NR] = $1 / 1000; m[NR] = $2 / 1024; t[NR] = $3 / 1000; r[NR] = $1 / $3 }
        END {
            printf "%s: Return -> installer start %.0f ms, curl -o file + minisign -V %.0f ms, " \
                   "paired ratio %.2fx; peak RSS over idle %.1f MiB (release %.1f MiB, %.2fx)\n",
                   name, median(u, NR), median(t, NR), median(r, NR), median(m, NR),
                   size / 1048576, median(m, NR) * 1048576 / size
        }'
}
summary "$work/updater" "updater ($build)"
[ -n "$other_bench" ] && summary "$work/other" "other ($other)"
/usr/bin/time -f "peak RSS of curl: %M KiB" \
    curl -s --cacert "$work/ca.crt" -o "$work/release.bin" "$url"
/usr/bin/time -f "peak RSS of minisign -V: %M KiB" \
    minisign -V -q -p "$key_dir/test.pub" -m "$work/release.bin" -x "$work/release.minisig"
