#!/usr/bin/env bash
# Installs what is missing, builds the demo (Release) and runs it; arguments pass
# through to the demo, e.g. --device pulse.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" demo
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DMORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target nalvo-rumo-mrvel
exec "$root/build/nalvo-rumo-mrvel" "$@"
