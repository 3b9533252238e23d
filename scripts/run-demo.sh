#!/usr/bin/env bash
# Installs what is missing, builds the demo and the capture (Release, with
# Debian's hardening flags, as the packages are, so `cmake --install build`
# installs the same kind of binaries) and runs the demo; arguments pass through
# to the demo, e.g. --device pulse.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" demo
(
  # The flags map the directory they are asked in to "."; ask in the sources.
  cd "$root"
  . scripts/debian-flags.sh
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DMORVEL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$root/build" -j"$(nproc)"
)
exec "$root/build/nalvo-rumo-mrvel" "$@"
