#!/usr/bin/env bash
# Builds the Linux and the Windows program and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target all package
cmake --preset linux >/dev/null
cmake --build --preset linux
ctest --preset linux
