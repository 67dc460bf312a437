#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (unit and
# end-to-end). Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
# Every source a Windows build compiles must compile with mingw-w64.
bash scripts/windows-check.sh
# Tests that need a display get one of their own; the end-to-end tests make
# their own sandbox (namespaces, Xvfb, D-Bus, servers) inside.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build --output-on-failure --timeout 600 -j "$(nproc)"
# The unit tests once more in a Debug build (asserts live) under ASan and UBSan,
# leak checking on; only their own executables are built.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOVRA_SANITIZE=address,undefined
cmake --build build-sanitize --target ovra_unit_tests
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build-sanitize -L unit --output-on-failure --timeout 600 -j "$(nproc)"
# The parsers of outside input also get a short fuzzing run.
bash scripts/fuzz.sh
