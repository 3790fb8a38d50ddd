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

# Each phase's time, from its start to its end; the sanitizer builds run
# beside other phases, so the times add up to more than the whole run's.
phases=""
declare -A started
begin() { started[$1]=$SECONDS; }
end() {
  local took=$((SECONDS - started[$1]))
  phases+=$(printf '\nheld: phase %s: %d min %d s' "$1" $((took / 60)) $((took % 60)))
}
# On a failure: no build left running, and the phases that ended.
trap 'status=$?
  for job in $(jobs -p); do kill -- "-$job" 2>/dev/null || true; done
  [ "$status" -eq 0 ] || echo "$phases" >&2' EXIT

# Builds preset $1 at the lowest priority, beside what runs meanwhile: it takes
# the cores the tests leave idle while they wait for the programs they start.
# Its output goes to build/$1/build.log.
build_beside() {
  cmake --preset "$1" >/dev/null
  begin "$1 build (beside)"
  # A session of its own, so that a failure elsewhere can end it whole. A new
  # session is a new scheduling group, which the kernel weighs by the group's
  # own nice value (where it groups by session), hence both.
  setsid -w bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null || true
    exec nice -n 19 cmake --build --preset "$0"' "$1" >"build/$1/build.log" 2>&1 &
  eval "${1//-/_}_build=$!"
}
# Waits for the build build_beside started for preset $1.
await_build() {
  local pid_name="${1//-/_}_build"
  if ! wait "${!pid_name}"; then
    tail -n 60 "build/$1/build.log" >&2
    echo "the $1 build failed: build/$1/build.log" >&2
    exit 1
  fi
  end "$1 build (beside)"
}

begin set-up
scripts/setup.sh
end set-up

# linux-asan (clang): the program, the unit tests and the fuzz targets under
# AddressSanitizer and UndefinedBehaviorSanitizer.
build_beside linux-asan

begin "Windows build and package"
cmake --preset windows >/dev/null
cmake --build --preset windows --target all package
end "Windows build and package"

begin "Linux build"
cmake --preset linux >/dev/null
cmake --build --preset linux
end "Linux build"

begin "Linux tests"
ctest --preset linux
figures=$(grep -h '^held: ' build/linux/Testing/Temporary/LastTest.log || true)
end "Linux tests"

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

# The unit tests run in the linux-asan build; the Linux build's end-to-end
# tests run again, against its program.
await_build linux-asan
# linux-tsan: the program and the store tests under ThreadSanitizer.
build_beside linux-tsan
begin "ASan+UBSan tests"
sanitized linux-asan linux-asan linux-asan-e2e
end "ASan+UBSan tests"

# The store tests, and the Linux build's service, event stream and pending
# revert tests against the linux-tsan program.
await_build linux-tsan
begin "TSan tests"
sanitized linux-tsan linux-tsan linux-tsan-e2e
end "TSan tests"

begin "fuzz runs"
figures+=$'\n'"$(scripts/fuzz.sh)"
end "fuzz runs"

echo
echo "$figures"
echo "$phases"
echo "held: the whole run took $((SECONDS / 60)) min $((SECONDS % 60)) s"
