#!/usr/bin/env bash
# Builds the Debian packages dist/tally_<version>_<arch>.deb for amd64,
# arm64 and armhf from the release, arm64 and armhf builds (static,
# stripped programs, manual pages, README, examples), and checks each with
# lintian. Architectures can be named on the command line:
# scripts/package.sh arm64
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh
jobs=$(nproc)
arches=("$@")
((${#arches[@]})) || arches=(amd64 arm64 armhf)

mkdir -p dist
for arch in "${arches[@]}"; do
  case $arch in
    amd64) preset=release ;;
    arm64 | armhf) preset=$arch ;;
    *) echo "unknown architecture $arch (amd64, arm64, armhf)" >&2; exit 1 ;;
  esac
  echo "== $arch"
  cmake --preset "$preset" >/dev/null
  # The tests are not packaged: build only what is.
  cmake --build --preset "$preset" -j "$jobs" \
    --target inventory solicit load allowance keycheck smsim man changelog_gz
  (cd "build/$preset" && cpack -G DEB -B "$root/build/$preset/cpack" >/dev/null)
  deb=$(ls "build/$preset/cpack"/tally_*_"$arch".deb)
  mv -f "$deb" dist/
  deb=dist/$(basename "$deb")
  echo "$deb"
  # lintian exits non-zero on errors; warnings are shown and let pass.
  lintian --tag-display-limit 0 "$deb"
done
