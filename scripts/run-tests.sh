#!/usr/bin/env bash
# Installs what is missing, builds everything (Release) and runs the whole test
# suite headless, inside the harness (Xvfb, openbox, PulseAudio null sink).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVEL_BUILD_DIR:-$root/build-tests}
"$root/scripts/deps.sh" test
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVEL_BUILD_TESTS=ON -DMORVEL_BUILD_WEB=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
"$root/scripts/harness.sh" ctest --test-dir "$build" --output-on-failure --no-tests=error "$@"
