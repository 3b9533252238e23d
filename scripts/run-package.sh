#!/usr/bin/env bash
# The package check that CI runs:
#   1. builds the demo with Debian's build flags and makes the .deb and the
#      .tar.gz with CPack (`--target package`);
#   2. lintian on the .deb (an error fails; warnings are printed), the desktop
#      entry through desktop-file-validate, the executable without GLU;
#   3. unpacks the .deb (dpkg -x) into a directory only root can write and runs
#      the unpacked demo there as an ordinary user under the harness: it must
#      start, end with 0 on Escape, and leave nothing behind, neither beside
#      itself nor in its private directory; the capture installed beside it
#      then makes a short video as the same user, with no X server.
# Build tree: build-pkg (MORVEL_PACKAGE_DIR moves it elsewhere).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

# ---- Step 3, inside the harness: scripts/run-package.sh --run-unpacked EXE ----
if [ "${1:-}" = "--run-unpacked" ]; then
  exe=$2
  user=65534 # nobody, nogroup
  start_limit=180
  place=$(mktemp -d -t morvel-package-run.XXXXXX)
  trap 'rm -rf "$place"' EXIT
  chmod 755 "$place"
  mkdir "$place/home" "$place/runtime"
  chown "$user:$user" "$place/home" "$place/runtime"
  chmod 700 "$place/runtime"
  # What the package put beside the demo (the capture program too): the run must
  # leave exactly that.
  installed=$(ls -A "$(dirname "$exe")")
  if setpriv --reuid="$user" --regid="$user" --clear-groups -- test -w "$(dirname "$exe")"; then
    echo "package run: the user may write to $(dirname "$exe")" >&2
    exit 1
  fi
  setpriv --reuid="$user" --regid="$user" --clear-groups -- \
    env HOME="$place/home" XDG_RUNTIME_DIR="$place/runtime" "$exe" --device pulse \
    >"$place/out" 2>"$place/err" &
  pid=$!
  started=0
  for _ in $(seq 1 $((start_limit * 10))); do
    grep -q '^\[uGLX\] INFO: window visible' "$place/out" && { started=1; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$started" -ne 1 ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "package run: the demo did not start" >&2
    cat "$place/out" "$place/err" >&2
    exit 1
  fi
  sleep 1
  # The demo's window is the newest client the window manager lists.
  window=$(xprop -root _NET_CLIENT_LIST | sed 's/.*, //; s/.*# //')
  xdotool key --window "$window" Escape
  status=0
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    echo "package run: Escape did not end the demo" >&2
    status=1
  fi
  wait "$pid" || status=$?
  tr '\r' '\n' <"$place/out" | grep -v ' fps$' | grep -E '^\[uFont\]|^\[uWAV\]|^\[uGLX\]' || true
  if [ "$status" -ne 0 ]; then
    echo "package run: the demo ended with $status" >&2
    cat "$place/err" >&2
    exit 1
  fi
  if [ -s "$place/err" ]; then
    echo "package run: the demo wrote to standard error:" >&2
    cat "$place/err" >&2
    exit 1
  fi
  # Both start-up files went into a private directory under the runtime directory,
  # and neither they nor the directory are left.
  failed=0
  for announce in "[uFont] GenerateTextureAtlasBMP: Creating temporary font file: " \
                  "[uWAV] LoadFromResourceLazinessHack: Creating temporary song file: "; do
    used=$(grep -F "$announce" "$place/out" | head -n1)
    used=${used#"$announce"}
    case "$used" in
      "$place/runtime/nalvo-rumo-mrvel-"??????/*) ;;
      *) echo "package run: a start-up file went to '$used'" >&2; failed=1 ;;
    esac
    if [ -n "$used" ] && [ -e "$(dirname "$used")" ]; then
      echo "package run: $(dirname "$used") is left behind" >&2
      failed=1
    fi
  done
  # The capture installed beside the demo reads its assets from the demo's
  # executable, as the same user and with no X server, and makes a video.
  capture="$(dirname "$exe")/nalvo-rumo-mrvel-capture"
  if [ -x "$capture" ]; then
    if ! setpriv --reuid="$user" --regid="$user" --clear-groups -- \
      env -u DISPLAY HOME="$place/home" XDG_RUNTIME_DIR="$place/runtime" "$capture" \
      --size 160x90 --fps 10 --seconds 0.5 "$place/home/run.mkv" >"$place/capture-out" 2>"$place/capture-err" ||
      [ ! -s "$place/home/run.mkv" ]; then
      echo "package run: the installed capture made no video" >&2
      cat "$place/capture-err" >&2
      failed=1
    fi
  fi
  left=$(ls -A "$(dirname "$exe")")
  if [ "$left" != "$installed" ]; then
    echo "package run: left beside the executable: $left" >&2
    failed=1
  fi
  if [ -n "$(ls -A "$place/runtime")" ]; then
    echo "package run: left in the runtime directory: $(ls -A "$place/runtime")" >&2
    failed=1
  fi
  [ "$failed" -eq 0 ] && echo "package run: started as user $user, ended with 0 on Escape, left nothing" \
    "(the capture beside it too)"
  exit "$failed"
fi

# ---- Steps 1 and 2 --------------------------------------------------------------
build=${MORVEL_PACKAGE_DIR:-$root/build-pkg}
jobs=${MORVEL_JOBS:-$(nproc)}
"$root/scripts/deps.sh" test

# Debian's flags (hardening included). The executable is linked non-PIE on
# purpose: its resource tree holds absolute addresses.
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVEL_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j"$jobs"
rm -f "$build"/nalvo-rumo-mrvel_*.deb "$build"/nalvo-rumo-mrvel-*.tar.gz
cmake --build "$build" --target package
deb=$(ls "$build"/nalvo-rumo-mrvel_*_amd64.deb)
tgz=$(ls "$build"/nalvo-rumo-mrvel-*.tar.gz)
echo "== packages: $deb $tgz"
dpkg-deb --info "$deb"

echo "== lintian"
lintian --fail-on error "$deb"

unpacked=$(mktemp -d -t morvel-package.XXXXXX)
trap 'rm -rf "$unpacked"' EXIT
chmod 755 "$unpacked"
dpkg -x "$deb" "$unpacked/root"
desktop-file-validate "$unpacked/root/usr/share/applications/nalvo-rumo-mrvel.desktop"
"$root/tests/e2e/needs_no_glu.sh" "$unpacked/root/usr/games/nalvo-rumo-mrvel" >/dev/null
# The archive holds the same files under the install prefix.
tar -tzf "$tgz" | grep -q '/games/nalvo-rumo-mrvel$'

echo "== the unpacked demo, run as an ordinary user"
"$root/scripts/harness.sh" "$root/scripts/run-package.sh" --run-unpacked "$unpacked/root/usr/games/nalvo-rumo-mrvel"
