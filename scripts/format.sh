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
mapfile -d '' files < <(git ls-files -z -- 'src/*.[ch]pp' 'sim/*.[ch]pp' \
  'tests/*.[ch]pp' 'fuzz/*.[ch]pp')
if [ "${1-}" = --fix ]; then
  "$format" -i "${files[@]}"
else
  "$format" --dry-run --Werror "${files[@]}"
fi
