#!/usr/bin/env bash
# Checks that the C++ sources of src/, sim/, tests/ and fuzz/ are in the
# house format (.clang-format, clang-format 16); with --fix, formats them.
#   scripts/format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-16
command -v "$format" >/dev/null || {
  echo "format.sh: $format is missing (scripts/setup.sh installs it)" >&2
  exit 1
}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- 'src/*.[ch]pp' 'sim/*.[ch]pp' \
    'tests/*.[ch]pp' 'fuzz/*.[ch]pp')
else  # A tree without its history: every source file there.
  mapfile -d '' files < <(find src sim tests fuzz -name '*.[ch]pp' -print0)
fi
if [ "${1-}" = --fix ]; then
  "$format" -i "${files[@]}"
else
  "$format" --dry-run --Werror "${files[@]}"
fi
