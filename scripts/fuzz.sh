#!/usr/bin/env bash
# Runs every fuzz target in BIN_DIR for SECONDS each, over its seed corpus
# (fuzz/corpus/<name>) with the dictionary fuzz/tarnock.dict, and prints the executions of
# each. Inputs the fuzzer finds go to BIN_DIR/work/<name>, never into the tree; its log is
# BIN_DIR/work/<name>.log, and a failing input is kept as BIN_DIR/work/<name>-crash-....
# Usage: scripts/fuzz.sh BIN_DIR SECONDS
set -uo pipefail
bin=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in "$bin"/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  work="$bin/work/$name"
  log="$bin/work/$name.log"
  mkdir -p "$work"
  if "$target" -dict="$root/fuzz/tarnock.dict" -max_total_time="$seconds" -timeout=20 \
      -print_final_stats=1 -artifact_prefix="$bin/work/$name-" "$work" "$root/fuzz/corpus/$name" \
      >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$name: $runs executions in $seconds s"
  else
    tail -n 40 "$log"
    echo "$name: FAILED (log $log)"
    status=1
  fi
done
exit $status
