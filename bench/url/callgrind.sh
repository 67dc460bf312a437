#!/usr/bin/env bash
# Instructions per address, warm, of parse + href over both address sets, under callgrind.
# usage: bench/url/callgrind.sh [BUILD_DIR]   (a build configured with -DOVRA_BUILD_BENCHMARKS=ON;
# needs valgrind and python3, which scripts/install-deps.sh installs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
exe=$(find "$build/bench/url" -type f -name url_instructions -perm -u+x | head -n 1)
[ -n "$exe" ] || { echo "url_instructions not built in $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_realistic_addresses.py" "$work/realistic.txt" 10000
# Enough passes over the short list that its count is not noise; one over the long one.
for set in "$here/addresses.txt:20" "$work/realistic.txt:1"; do
  passes=${set##*:}
  set=${set%:*}
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*counted_pass*' \
    --callgrind-out-file="$work/out" "$exe" "$set" "$passes" > "$work/log" 2> "$work/err" ||
    { cat "$work/err" >&2; exit 1; }
  read -r _ count _ _ _ failures < "$work/log"
  total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$work/out")
  # The host parser's share, inclusive of what it calls.
  host=$(callgrind_annotate --inclusive=yes "$work/out" 2>/dev/null |
    sed -n 's/^ *\([0-9,]*\) .*ovra::url::host_parse(.*/\1/p' | head -n 1 | tr -d ,)
  echo "$(basename "$set"): $count addresses, $failures failing," \
    "$((total / (count * passes))) instructions per address," \
    "of which host_parse $((${host:-0} / (count * passes)))"
done
for set in "$here/addresses.txt" "$work/realistic.txt"; do
  echo "$(basename "$set"): $("$(dirname "$exe")/url_memory" "$set")"
done
