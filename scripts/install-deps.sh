#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the client needs.
# Run as root on Debian 12. Safe to run again.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  clang-14 libclang-rt-14-dev clang-format-14
  # libraries
  libgtk-4-dev libwebkitgtk-6.0-dev
  libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev libzip-dev
  libicu-dev libnotify-dev libre2-dev
  # tests
  libgtest-dev libgmock-dev
  xvfb xauth dbus dbus-x11 openssl ca-certificates iproute2 util-linux
  minisign python3 zip imagemagick xdotool x11-utils tinyproxy
  notification-daemon
  python3-pytest curl
  nodejs libbenchmark-dev valgrind
  # the Windows build check and the installer start under Wine
  g++-mingw-w64-x86-64-posix wine64
)
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
# Debian's nodejs comes without npm (the URL Pattern conformance test installs
# its reference from the npm registry); a Node.js that bundles npm needs nothing.
command -v npm >/dev/null || apt-get install -y --no-install-recommends npm
