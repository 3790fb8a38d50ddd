#!/usr/bin/env bash
# Builds the Linux program and starts it in serve mode on simulated displays:
# the page opens in the browser. Arguments are passed on to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target tessaview >/dev/null

if [ $# -gt 0 ]; then
  exec build/linux/tessaview "$@"
fi
# The program says nothing in serve mode, so pick a free port here and name it.
port=17340
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
echo "Tessaview is serving its page at http://127.0.0.1:$port and opening it in your browser; press Ctrl+C to stop."
exec build/linux/tessaview -port "$port"
