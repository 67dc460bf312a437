#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format-14 makes of it under the
# tree's .clang-format; lists every such file. Every tracked C++ file is the project's own.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.cc')
failed=()
for file in "${files[@]}"; do
  "$format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1 || failed+=("$file")
done
if [ "${#failed[@]}" -ne 0 ]; then
  printf '%s\n' "${failed[@]}"
  echo "${#failed[@]} of ${#files[@]} C++ files differ from .clang-format (run $format -i on them)"
  exit 1
fi
echo "format: ${#files[@]} C++ files match .clang-format"
