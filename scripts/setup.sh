#!/usr/bin/env bash
# Installs what building, testing and packaging need on a Debian machine,
# only when something is missing: the compilers (with the arm64 and armhf
# cross compilers), the libraries, qemu's user-mode emulation for the ARM
# test passes, scdoc for the manual pages and lintian for the packages.
set -euo pipefail
need=(g++ cmake make pkg-config libfmt-dev libtomlplusplus-dev nlohmann-json3-dev
  libgtest-dev
  libgmock-dev googletest coreutils g++-aarch64-linux-gnu
  g++-arm-linux-gnueabihf qemu-user qemu-user-binfmt binfmt-support scdoc
  lintian)
need+=(clang-16 libclang-rt-16-dev)  # scripts/fuzz.sh
need+=(clang-format-16)  # scripts/format.sh
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
