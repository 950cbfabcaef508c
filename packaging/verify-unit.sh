#!/bin/sh
# Checks a systemd unit with systemd-analyze verify, its ExecStart program
# replaced by the built one (the installed path does not exist at build
# time). Any complaint fails; no systemd-analyze skips (exit 77).
# verify-unit.sh UNIT PROGRAM
set -eu
unit=$1 program=$2
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze is not installed: the unit is not checked"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
name=$(basename "$unit")
sed "s|/usr/bin/$(basename "$program")|$program|" "$unit" > "$dir/$name"
out=$(systemd-analyze verify --man=no "$dir/$name" 2>&1) || {
  echo "$out"
  exit 1
}
if [ -n "$out" ]; then
  echo "$out"
  exit 1
fi
echo "$name: verified"
