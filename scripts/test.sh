#!/usr/bin/env bash
# Builds the Linux and the Windows program and runs every test: the tests of
# both programs, the sanitizer runs, the fuzz targets (TESSAVIEW_FUZZ_SECONDS
# each, 20 by default) and the figures each check printed; last, the time
# each phase took.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# A compiler cache, where one is installed, serves the next run on this machine.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  # The tests' precompiled header is cached as well.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi

phases=""
phase_start=$SECONDS
# Notes the time since the previous phase ended as the time of phase $1.
phase() {
  local took=$((SECONDS - phase_start))
  phases+=$(printf '\nheld: phase %s: %d min %d s' "$1" $((took / 60)) $((took % 60)))
  phase_start=$SECONDS
}
# On a failure, the phases that ran, so that the time lost is plain too.
trap 'status=$?; [ "$status" -eq 0 ] || echo "$phases" >&2' EXIT

scripts/setup.sh
phase "set-up"

cmake --preset windows >/dev/null
cmake --build --preset windows --target all package
phase "Windows build and package"

cmake --preset linux >/dev/null
cmake --build --preset linux
phase "Linux build"

ctest --preset linux
figures=$(grep -h '^held: ' build/linux/Testing/Temporary/LastTest.log || true)
phase "Linux tests"

# Runs the test presets $2... whose programs write every sanitizer report to
# a file in build/$1/reports, and notes the count; one report fails the run.
sanitized() {
  local build="build/$1" presets=("${@:2}")
  local reports="$build/reports" result=0 passed=0 preset count
  rm -rf "$reports"
  mkdir -p "$reports"
  for preset in "${presets[@]}"; do
    ctest --preset "$preset" | tee "$build/ctest-$preset.log" || result=$?
    count=$(sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\).*/\1/p' \
      "$build/ctest-$preset.log")
    passed=$((passed + ${count:-0}))
  done
  count=$(find "$reports" -type f | wc -l)
  figures+=$'\n'"held: $1: $passed tests, child processes included, $count sanitizer reports"
  if [ "$count" -ne 0 ]; then
    cat "$reports"/* >&2
    exit 1
  fi
  [ "$result" -eq 0 ] || exit "$result"
}

# linux-asan (clang): the program, the unit tests and the fuzz targets under
# AddressSanitizer and UndefinedBehaviorSanitizer. The unit tests run in that
# build; the Linux build's end-to-end tests run again, against its program.
cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan
phase "ASan+UBSan build (fuzz targets included)"
sanitized linux-asan linux-asan linux-asan-e2e
phase "ASan+UBSan tests"

# linux-tsan: the store tests, and the Linux build's service, event stream
# and pending revert tests against the program, under ThreadSanitizer.
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan
phase "TSan build"
sanitized linux-tsan linux-tsan linux-tsan-e2e
phase "TSan tests"

figures+=$'\n'"$(scripts/fuzz.sh)"
phase "fuzz runs"

echo
echo "$figures"
echo "$phases"
echo "held: the whole run took $((SECONDS / 60)) min $((SECONDS % 60)) s"
