#!/usr/bin/env bash
# Sets up, builds, starts the module simulator with the sample keys in a
# temporary directory, and runs a full cycle of the tools against it with
# the sample files in examples/: inventory, solicit, load, inventory again
# (showing the loaded keys), allowance. Stops the simulator at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target inventory solicit load allowance smsim
bin=$root/build/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/tally-demo.XXXXXX")
sim=""
finish() {
  local status=$?
  if [ -n "$sim" ]; then
    kill -TERM "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  if [ "$status" -ne 0 ] && [ -f "$work/smsim.log" ]; then
    echo "demo failed; the simulator's log:" >&2
    cat "$work/smsim.log" >&2
  fi
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT

mkdir "$work/etc"
printf 'device = "%s"\n' "$work/sm.sock" >"$work/etc/tally.toml"
"$bin/smsim" --unix "$work/sm.sock" --keys examples/keys.ini 2>"$work/smsim.log" &
sim=$!
# The socket file exists from bind on, a moment before smsim listens on it;
# its "ready:" log line comes after every listener is up.
ready() { grep -q ' ready: ' "$work/smsim.log" 2>/dev/null; }
for _ in $(seq 100); do
  ready && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
ready || { echo "smsim did not start" >&2; exit 1; }

# The tools read ./etc/tally.toml, so they run in the temporary directory.
step() {
  echo
  echo "== $*"
  (cd "$work" && "$bin/$1" "${@:2}")
}
step inventory
step solicit "$root/examples/public-key.txt"
step load "$root/examples/vkload-resp.txt"
step inventory
step allowance "$root/examples/transactions.txt"
echo
echo "== done: every step succeeded"
