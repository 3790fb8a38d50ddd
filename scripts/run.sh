#!/usr/bin/env bash
# Builds the Linux program and starts it in serve mode: the page opens in the
# browser, on simulated displays.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target tessaview >/dev/null
echo "Tessaview is serving its page on 127.0.0.1 and opening it in your browser; press Ctrl+C to stop."
exec build/linux/tessaview "$@"
