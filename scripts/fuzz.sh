#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 and runs each for a short while
# (FUZZ_SECONDS, default 30). A crash or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
# A fixed seed keeps CI runs repeatable; set FUZZ_SEED=0 for a fresh one each run.
seed=${FUZZ_SEED:-1}
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOVRA_WITH_GTK=OFF -DOVRA_BUILD_TESTS=OFF -DOVRA_BUILD_FUZZERS=ON >/dev/null
# CMake lists the fuzz targets (name, program, source folder) and builds them all.
cmake --build build-fuzz --target ovra_fuzzers
count=0
while IFS=$'\t' read -r target exe dir; do
  count=$((count + 1))
  dict=$(find "$dir" -maxdepth 1 -name '*.dict' | head -n 1)
  corpus=$(mktemp -d)
  # Seeds committed beside the target start the run; new finds stay in the temp copy.
  [ -d "$dir/corpus" ] && cp -r "$dir/corpus/." "$corpus/"
  echo "fuzzing $target for ${seconds}s"
  "$exe" ${dict:+-dict="$dict"} -seed="$seed" -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix=build-fuzz/ "$corpus" \
    </dev/null 2> "build-fuzz/$target.log" || { tail -n 60 "build-fuzz/$target.log"; exit 1; }
  rm -rf "$corpus"
done < build-fuzz/fuzz/fuzz_targets.tsv
echo "fuzzers: $count ran clean"
