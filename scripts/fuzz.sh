#!/usr/bin/env bash
# Runs each libFuzzer target of the linux-fuzz build for TESSAVIEW_FUZZ_SECONDS
# (20 by default) from its committed seeds, and prints what it tried and what
# held. A crash stops the run; the input that caused it is kept in
# build/linux-fuzz/fuzz-findings/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/linux-fuzz"
seconds=${TESSAVIEW_FUZZ_SECONDS:-20}
findings="$build/fuzz-findings"
mkdir -p "$findings"
status=0
for seeds in "$root"/tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  program="$build/tests/${name}_fuzz"
  # New inputs go to a working corpus in the build folder; the seeds stay as committed.
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  log="$build/fuzz-$name.log"
  if "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$name-" "$corpus" "$seeds" >"$log" 2>&1; then
    crashes=0
  else
    crashes=1
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  awk -v name="$name" -v s="$seconds" -v runs="${runs:-0}" -v crashes="$crashes" 'BEGIN {
    printf "held: fuzz %s: %d s, %.2f M inputs, %d crashes\n", name, s, runs / 1e6, crashes }'
  if [ "$crashes" -ne 0 ]; then
    grep -E "ERROR|SUMMARY|Test unit written|abort" "$log" | head -n 20 >&2 || true
  fi
done
exit $status
