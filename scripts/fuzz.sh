#!/usr/bin/env bash
# Runs each libFuzzer target of the linux-asan build for TESSAVIEW_FUZZ_SECONDS
# (20 by default) from its committed seeds, as many at once as there are
# cores (each target is one process on one core), and prints what each tried
# and what held. A crash fails the run; the input that caused it is kept in
# build/linux-asan/fuzz-findings/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/linux-asan"
seconds=${TESSAVIEW_FUZZ_SECONDS:-20}
findings="$build/fuzz-findings"
mkdir -p "$findings"

# Runs one target; its output goes to fuzz-<name>.log, its exit status to
# fuzz-<name>.status.
fuzz() {
  local name=$1 seeds=$2
  # New inputs go to a working corpus in the build folder; the seeds stay as committed.
  local corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  local status=0
  "$build/tests/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$name-" "$corpus" "$seeds" \
    >"$build/fuzz-$name.log" 2>&1 || status=$?
  echo "$status" >"$build/fuzz-$name.status"
}

names=()
for seeds in "$root"/tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  names+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  fuzz "$name" "$seeds" &
done
wait

status=0
for name in "${names[@]}"; do
  log="$build/fuzz-$name.log"
  crashes=0
  if [ "$(cat "$build/fuzz-$name.status")" -ne 0 ]; then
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
