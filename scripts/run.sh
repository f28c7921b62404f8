#!/usr/bin/env bash
# Installs what is missing, builds, and starts QUELTA-U.
# Set QUELTA_SIMULATOR to a device name (for example ATmega128) to use the
# built-in simulated USB programmer and target instead of real hardware.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" run
cmake -S "$top" -B "$top/build/run" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELTA_TESTS=OFF >/dev/null
cmake --build "$top/build/run" --target QUELTA-U
exec "$top/build/run/bin/QUELTA-U" "$@"
