#!/usr/bin/env bash
# Builds the Debian packages dist/tally_<version>_<arch>.deb for amd64,
# arm64 and armhf from the release, arm64 and armhf builds (static,
# stripped programs, manual pages, README, examples), each with its
# relinking kit dist/tally-relink_<version>_<arch>.tar.gz and a Built-Using
# field naming the Debian sources linked into the programs, and checks each
# package with lintian (pedantic included). Architectures can be named on
# the command line: scripts/package.sh arm64
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh
jobs=$(nproc)
arches=("$@")
((${#arches[@]})) || arches=(amd64 arm64 armhf)

# The Debian source package of the file at `path`, as "name (= version)".
source_of() {
  local path pkg
  if [ -z "$1" ]; then
    echo "package.sh: no file to find the source of" >&2
    return 1
  fi
  path=$(readlink -f "$1")
  pkg=$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1 || true)
  [ -n "$pkg" ] || { echo "package.sh: no package holds $path" >&2; return 1; }
  dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "$pkg" |
    head -n 1
}

# Built-Using for the build in `dir`: the C library, the C++ library and
# GCC's run-time its compiler links statically, and the header-only fmt
# and toml++ compiled into the programs.
built_using() {
  local dir=$1 cxx lib
  # The compiler CMake found (a toolchain file's sets no cache entry).
  cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' \
    "$dir"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)
  [ -x "$cxx" ] || { echo "package.sh: no C++ compiler in $dir" >&2; return 1; }
  {
    for lib in libc.a libstdc++.a libgcc.a libgcc_eh.a; do
      source_of "$("$cxx" -print-file-name="$lib")"
    done
    source_of /usr/include/fmt/format.h
    source_of /usr/include/toml++/toml.h
  } | sort -u | paste -sd, - | sed 's/,/, /g'
}

# Adds the field Built-Using to the package `deb`.
add_built_using() {
  local deb=$1 field=$2 tmp
  tmp=$(mktemp -d)
  dpkg-deb -R "$deb" "$tmp/pkg"
  sed -i "/^Architecture:/a Built-Using: $field" "$tmp/pkg/DEBIAN/control"
  dpkg-deb --root-owner-group -Zxz -b "$tmp/pkg" "$deb" >/dev/null
  rm -rf "$tmp"
}

mkdir -p dist
for arch in "${arches[@]}"; do
  case $arch in
    amd64) preset=release ;;
    arm64 | armhf) preset=$arch ;;
    *) echo "unknown architecture $arch (amd64, arm64, armhf)" >&2; exit 1 ;;
  esac
  echo "== $arch"
  build=build/$preset
  cmake --preset "$preset" >/dev/null
  # The tests are not packaged: build only what is.
  cmake --build --preset "$preset" -j "$jobs" \
    --target programs man changelog_gz
  (cd "$build" && cpack -G DEB -B "$root/$build/cpack" >/dev/null)
  deb=$(ls "$build/cpack"/tally_*_"$arch".deb)
  name=$(basename "$deb" .deb)
  using=$(built_using "$build")
  add_built_using "$deb" "$using"
  mv -f "$deb" dist/
  deb=dist/$name.deb
  echo "$deb"
  dpkg-deb -f "$deb" Built-Using

  # The relinking kit the copyright file points to, reproducible: names
  # sorted, times and owners fixed.
  kit=${name/tally_/tally-relink_}
  read -r -a programs < "$build/programs.txt"
  sh packaging/relink-kit.sh "$build" "$build/$kit" "${programs[@]}"
  tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner \
    -C "$build" -cf - "$kit" | gzip -9n > "dist/$kit.tar.gz"
  echo "dist/$kit.tar.gz"

  # lintian exits non-zero on errors; warnings are shown and let pass.
  lintian --pedantic --tag-display-limit 0 "$deb"
done
