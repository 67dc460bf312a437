#!/usr/bin/env bash
# Installs what is needed, builds the client and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target ovra-desktop
exec ./build/src/ovra-desktop
