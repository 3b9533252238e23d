#!/usr/bin/env bash
# Builds the page that plays the demo in a browser tab, with Debian's emscripten
# (offline), into build-web/web, then serves that folder on 127.0.0.1 and prints
# the address to open. The folder is all the page needs: any static web server
# can serve it as it is.
#
#   scripts/run-web.sh [PORT]     (default 8000; Ctrl+C stops the server)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVEL_WEB_BUILD_DIR:-$root/build-web}
port=${1:-8000}
"$root/scripts/deps.sh" web
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVEL_BUILD_WEB=ON -DMORVEL_BUILD_TESTS=OFF \
  -DMORVEL_BUILD_CAPTURE=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target web
echo "The demo plays at http://127.0.0.1:$port/ (the page is $build/web)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$build/web" "$port"
