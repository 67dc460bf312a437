#!/usr/bin/env bash
# Compiles, with mingw-w64, every source that a Windows build of the client
# compiles: the plain C++ layers, with the _win32 forms of the system seams in
# place of the _posix ones, and without the GTK backend. No Windows builds of
# libcurl, libsodium, libzip, nlohmann-json, RE2 or ICU exist here, so
# their host headers stand in: they are portable headers that choose their
# Windows forms themselves. Sources with code of their own for Windows are
# compiled to objects with warnings as errors; the rest are checked for syntax
# (parsing, types, template instantiation), which is where a Windows build
# breaks on a missing or misordered system header. Nothing is linked.
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
command -v "$cxx" >/dev/null || { echo "windows-check: $cxx not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only the libraries' own folders, never the host's system headers.
mkdir -p "$work/include"
multiarch=$(gcc -print-multiarch 2>/dev/null || true)
for header in nlohmann curl sodium sodium.h zip.h zipconf.h re2 unicode; do
  for root in /usr/include "/usr/include/$multiarch"; do
    if [ -e "$root/$header" ]; then
      ln -s "$root/$header" "$work/include/$header"
      break
    fi
  done
  [ -e "$work/include/$header" ] || { echo "windows-check: no host header $header" >&2; exit 1; }
done

# The one generated header, written as CMake writes it.
version=$(sed -n 's/^project([A-Za-z0-9_]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "windows-check: no project version in CMakeLists.txt" >&2; exit 1; }
mkdir -p "$work/generated/config"
sed "s/@PROJECT_VERSION@/$version/" config/version_text.hpp.in > "$work/generated/config/version_text.hpp"

flags=(-std=c++20 -Wall -Wextra -Wno-unused-parameter -Isrc -I. -I"$work/generated"
       -isystem "$work/include"
       # (quotes escaped for the response file below)
       '-DOVRA_UPDATE_ENDPOINT=\"https://example.invalid/latest.json\"' '-DOVRA_UPDATE_PUBKEY=\"\"')

mapfile -t to_check < <(find src config -name '*.cpp' -not -path 'src/shell/gtk/*' \
  -not -path 'src/shell/testing/*' -not -name '*_posix.cpp' | sort)

# The options go to the compiler in a response file, so that parallel runs share them.
printf '%s\n' "${flags[@]}" > "$work/flags"
compile_one() {
  local source=$1 object
  object="$work/$(echo "$source" | tr / _).o"
  if [[ $source == *_win32.cpp ]] || grep -q '_WIN32' "$source"; then
    "$cxx" @"$work/flags" -c -Werror -o "$object" "$source"
  else
    "$cxx" @"$work/flags" -fsyntax-only "$source"
  fi || { echo "windows-check: $source does not compile for Windows" >&2; return 1; }
}
export -f compile_one
export cxx work
if printf '%s\n' "${to_check[@]}" |
    xargs -P "${WINDOWS_CHECK_JOBS:-$(nproc)}" -I{} bash -c 'compile_one "$1"' _ {}; then
  echo "windows-check: ${#to_check[@]} sources compile for Windows"
else
  exit 1
fi
