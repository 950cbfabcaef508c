#!/usr/bin/env bash
# Sets up, checks the sources' format, then builds and runs the whole test
# suite in each pass: the release build, the AddressSanitizer and
# UndefinedBehaviorSanitizer build, and the static arm64 and armhf cross
# builds under qemu's user-mode emulation. Passes can be named on the
# command line (scripts/test.sh arm64); the format check runs without.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
passes=("$@")
((${#passes[@]})) || passes=(release asan arm64 armhf)

# The end-to-end tests of a cross build start ARM programs; the kernel hands
# them to qemu once binfmt_misc knows qemu. That takes root; without it the
# build starts them through wrapper scripts instead (cmake/emulator.cmake).
binfmt() {
  local dir=/proc/sys/fs/binfmt_misc
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
  if [ ! -e "$dir/register" ]; then
    $sudo mount -t binfmt_misc binfmt_misc "$dir" 2>/dev/null || return 0
  fi
  local q
  for q in qemu-aarch64 qemu-arm; do
    if [ "$(head -n1 "$dir/$q" 2>/dev/null)" != enabled ]; then
      $sudo update-binfmts --enable "$q" >/dev/null 2>&1 || true
    fi
  done
}

# The sources in the house format, before anything is built.
if ((!$#)); then
  echo "== format"
  scripts/format.sh
fi

for preset in "${passes[@]}"; do
  start=$SECONDS
  echo "== $preset"
  case $preset in arm64|armhf) binfmt ;; esac
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" --timeout 300
  # CTest lists the skipped tests; each one's reason is in its output.
  sed -n '/: Skipped$/{N;s/\n/ /;s/^/skipped: /;p}' \
    "build/$preset/Testing/Temporary/LastTest.log"
  echo "== $preset: $((SECONDS - start)) s"
done
# Every fuzz target briefly, where clang 16 is there (setup.sh installs it):
# a fixed seed and number of runs, so the verdict is the tree's, not the
# clock's. The corpus replay above runs under any compiler.
if command -v clang++-16 >/dev/null; then
  echo "== fuzz"
  start=$SECONDS
  scripts/fuzz.sh --runs 100000
  echo "== fuzz: $((SECONDS - start)) s"
fi
