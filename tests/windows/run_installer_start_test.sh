#!/usr/bin/env bash
# Builds the Windows installer-start test (installer_start_test.cpp with the
# client's command-line builders and its Windows start) and the argument
# recorder (with the client's own reading of its command line) with
# mingw-w64, and runs it under Wine in a prefix of its own.
# Exits 77 (skipped) when mingw-w64 or Wine is not installed, 1 under OVRA_REQUIRE_ALL_TESTS=1.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
wine=${WINE64:-}
if [ -z "$wine" ]; then
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine=$candidate; break; fi
  done
fi
if ! command -v "$cxx" >/dev/null || [ -z "$wine" ]; then
  # A run that must be whole (scripts/test.sh installs both) fails instead.
  if [ "${OVRA_REQUIRE_ALL_TESTS:-}" = 1 ]; then
    echo "mingw-w64 or wine64 not installed (OVRA_REQUIRE_ALL_TESTS=1: this run must not skip)"
    exit 1
  fi
  echo "mingw-w64 or wine64 not installed: skipped"
  exit 77
fi

work=$(mktemp -d)
export WINEPREFIX="$work/prefix"
cleanup() {
  # Ends this prefix's own Wine server (and with it what runs in the prefix) only.
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The programs lie in a folder with a blank, as a user's temporary folder may.
bin="$work/Ovra Test"
mkdir -p "$bin" "$work/include"
ln -s /usr/include/nlohmann "$work/include/nlohmann"

flags=(-std=c++20 -O1 -Wall -Wextra -Wno-unused-parameter -Werror -static
       -I"$source_dir/src" -I"$source_dir" -isystem "$work/include")
"$cxx" "${flags[@]}" -municode "$source_dir/tests/windows/argv_recorder.cpp" \
  "$source_dir/src/common/process_win32.cpp" -o "$bin/argv_recorder.exe" -lshell32
"$cxx" "${flags[@]}" "$source_dir/tests/windows/installer_start_test.cpp" \
  "$source_dir/src/updater/installer_command_line.cpp" \
  "$source_dir/src/updater/system_start_win32.cpp" \
  "$source_dir/src/common/process_win32.cpp" \
  -o "$bin/installer_start_test.exe" -lshell32

# A fresh prefix, without the optional .NET and HTML engines (they would be
# offered for download), no debug output, and no display: the programs are
# console programs.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
start=$(date +%s)
"$wine" wineboot -i </dev/null >/dev/null 2>&1 || true
"$(dirname "$wine")/wineserver" -w 2>/dev/null || true
echo "wine prefix ready in $(( $(date +%s) - start )) s"
cd "$bin"
"$wine" ./installer_start_test.exe </dev/null
