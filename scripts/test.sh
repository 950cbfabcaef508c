#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite twice: in the release build
# and under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
for preset in release asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" --timeout 300
done
# Every fuzz target briefly, where clang 16 is there (setup.sh installs it);
# the corpus replay above runs under any compiler.
if command -v clang++-16 >/dev/null; then
  echo "== fuzz"
  scripts/fuzz.sh 20
fi
