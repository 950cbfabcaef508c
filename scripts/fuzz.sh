#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang 16, libFuzzer, ASan and
# UBSan) and runs each for SECONDS (default 60) from its corpus
# fuzz/corpus/<name>/ with its dictionary fuzz/<name>.dict.
#
#   scripts/fuzz.sh [--merge] [--no-build] [SECONDS [NAME...]]
#   scripts/fuzz.sh --runs N [--no-build] [NAME...]
#
# A timed run is a random campaign for exploring: its seed is new each time.
# New inputs go to build/fuzz/new/<name>/, not into the repository; with
# --merge the ones that add coverage are then merged (minimised) into
# fuzz/corpus/<name>/. --no-build runs what is built, for running two
# targets side by side.
#
# --runs N is the smoke run of the test command: a fixed seed and N inputs
# per target, starting from the committed corpus alone (what earlier runs
# found is left out), so that the same tree always gives the same verdict.
#
# Prints per target the executions, the seconds it ran, the final coverage
# (cov: edges, ft: features) and any finding with its reproducer; exits 1
# when a target found something. Logs: build/fuzz/logs/<name>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [--merge] [--no-build] [SECONDS [NAME...]]" >&2
  echo "       $0 --runs N [--no-build] [NAME...]" >&2
  exit 2
}
merge=0
build=1
runs=""
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --merge) merge=1 ;;
    --no-build) build=0 ;;
    --runs) [[ $# -gt 1 && $2 =~ ^[0-9]+$ ]] || usage; runs=$2; shift ;;
    *) usage ;;
  esac
  shift
done
if [[ -n $runs ]]; then
  ((merge == 0)) || usage
else
  secs=${1:-60}
  [[ $# -gt 0 ]] && shift
fi
if [[ $# -gt 0 ]]; then
  names=("$@")
else
  names=()
  for f in fuzz/*_fuzz.cpp; do
    f=${f##*/}
    names+=("${f%_fuzz.cpp}")
  done
fi

if ((build)); then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$(nproc)" >/dev/null
fi

out=build/fuzz
found=0
fixed=()
if [[ -n $runs ]]; then
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed=(setarch "$(uname -m)" -R)
  else
    echo "fuzz: this machine refuses to turn off address randomisation;" \
         "the runs may differ from one time to the next" >&2
  fi
fi
printf '%-10s %12s %6s %7s %7s  %s\n' target executions secs cov ft result
for name in "${names[@]}"; do
  bin=$out/bin/${name}_fuzz
  new=$out/new/$name
  findings=$out/findings/$name
  log=$out/logs/$name.log
  if [[ -n $runs ]]; then
    new=$out/smoke/$name  # Emptied each time: only the corpus seeds it.
    rm -rf "$new"
  fi
  mkdir -p "$new" "$findings" "$out/logs"
  # Inputs up to 8 KiB: enough for every format here, and it keeps the few
  # long seeds (a line or field over its 64 KiB limit) from slowing every
  # run; the corpus replay still runs those whole.
  args=(-max_len=8192 -print_final_stats=1 -fork=0
        -artifact_prefix="$findings/")
  run=()
  if [[ -n $runs ]]; then
    # No corpus reloads (they come by the clock) and no address
    # randomisation (the fuzzer feeds the operands of the comparisons it
    # traces, pointers among them, back into its mutations).
    args+=(-seed=1 -runs="$runs" -reload=0 -timeout=60)
    run=("${fixed[@]}")
  else
    args+=(-max_total_time="$secs" -timeout=10)
  fi
  [[ -f fuzz/$name.dict ]] && args+=(-dict="fuzz/$name.dict")
  rc=0
  start=$SECONDS
  "${run[@]}" "$bin" "${args[@]}" "$new" "fuzz/corpus/$name" >"$log" 2>&1 || rc=$?

  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  status=$(grep -E '^#[0-9]+' "$log" | grep ' cov: ' | tail -n 1 || true)
  [[ -n $execs ]] || execs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$status")
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$status")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status")
  result=ok
  if ((rc != 0)); then
    found=1
    what=$(grep -m 1 -E '^(==[0-9]+== ?ERROR|SUMMARY|.*broken promise|.*runtime error)' "$log" ||
           echo "exit status $rc")
    unit=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    result="FINDING: $what; reproducer: ${unit:-none written}; log: $log"
  fi
  printf '%-10s %12s %6s %7s %7s  %s\n' "$name" "${execs:-?}" "$((SECONDS - start))" \
    "${cov:-?}" "${ft:-?}" "$result"

  if ((merge && rc == 0)); then
    "$bin" -merge=1 -timeout=10 "fuzz/corpus/$name" "$new" >"$out/logs/$name.merge.log" 2>&1
  fi
done
exit "$found"
