#!/usr/bin/env bash
# Builds the Linux and the Windows program and runs every test: the tests of
# both programs, the sanitizer runs, the fuzz targets (TESSAVIEW_FUZZ_SECONDS
# each, 20 by default) and the figures each check printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target all package
cmake --preset linux >/dev/null
cmake --build --preset linux
ctest --preset linux
figures=$(grep -h '^held: ' build/linux/Testing/Temporary/LastTest.log || true)

# linux-asan: the unit and end-to-end tests under AddressSanitizer and
# UndefinedBehaviorSanitizer; linux-tsan: the store, service, event stream and
# pending revert tests under ThreadSanitizer. Every report, the programs the tests start included, goes
# to a file in build/<preset>/reports, and one file fails the run.
for preset in linux-asan linux-tsan; do
  reports="build/$preset/reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  result=0
  ctest --preset "$preset" | tee "build/$preset/ctest.log" || result=$?
  count=$(find "$reports" -type f | wc -l)
  passed=$(sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\).*/\1/p' "build/$preset/ctest.log")
  figures+=$'\n'"held: $preset: ${passed:-0} tests, child processes included, $count sanitizer reports"
  if [ "$count" -ne 0 ]; then
    cat "$reports"/* >&2
    exit 1
  fi
  [ "$result" -eq 0 ] || exit "$result"
done

cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz
figures+=$'\n'"$(scripts/fuzz.sh)"

echo
echo "$figures"
echo "held: the whole run took $((SECONDS / 60)) min $((SECONDS % 60)) s"
