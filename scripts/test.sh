#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (unit and
# end-to-end). Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Every tool a test needs is installed now: a test that would skip for a missing one fails.
export OVRA_REQUIRE_ALL_TESTS=1
# The C++ files as the tree's .clang-format writes them.
bash scripts/format-check.sh
# Warnings in the project's own code are errors.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVRA_WARNINGS_AS_ERRORS=ON
cmake --build build
# Every source a Windows build compiles must compile with mingw-w64.
bash scripts/windows-check.sh
# Tests that need a display get one of their own; the end-to-end tests make
# their own sandbox (namespaces, Xvfb, D-Bus, servers) inside.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build --output-on-failure --timeout 600 -j "$(nproc)"
# The unit tests once more in a Debug build (asserts live) under ASan and UBSan,
# leak checking on; only their own executables are built.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOVRA_SANITIZE=address,undefined \
  -DOVRA_WARNINGS_AS_ERRORS=ON
cmake --build build-sanitize --target ovra_unit_tests
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build-sanitize -L unit --output-on-failure --timeout 600 -j "$(nproc)"
# The parsers of outside input also get a short fuzzing run.
bash scripts/fuzz.sh
