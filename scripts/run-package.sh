#!/usr/bin/env bash
# The package check that CI runs:
#   1. builds the programs with Debian's build flags and makes the two .debs
#      (nalvo-rumo-mrvel, the demo; nalvo-rumo-mrvel-capture, the capture) and
#      the one .tar.gz with CPack (`--target package`), twice: the second time
#      from a copy of the sources in another directory, with another umask, time
#      zone and locale. Each package must be the same byte for byte in both
#      builds; when one is not, it shows what differs (diffoscope when it is
#      installed, otherwise the package's members, with their checksums) and
#      fails. Without SOURCE_DATE_EPOCH the first build dates its packages itself
#      and the second is given the last commit's time, so they also agree only if
#      that default holds;
#   2. the demo's Depends names none of FFmpeg's libraries nor EGL, the capture's
#      none of X11's, GLX nor ALSA's and names the demo at the same version; lintian on both .debs (an error fails;
#      warnings are printed);
#   3. installs both .debs with dpkg -i into a scratch root whose package
#      database starts as this system's (the capture alone is refused there for
#      want of the demo); then the desktop entry through desktop-file-validate,
#      the AppStream metadata through appstreamcli (pedantic, alone and with the
#      menu entry it names), no build directory named in any file shipped, the
#      same files in the .tar.gz as in the two .debs, the demo without GLU,
#      FFmpeg or EGL;
#   4. runs the installed demo, in the scratch root that only root can write, as
#      an ordinary user under the harness: it must start, end with 0 on Escape,
#      and leave nothing behind, neither beside itself nor in its private
#      directory; the capture installed beside it then makes a short video as
#      the same user, with no X server.
# Build trees: build-pkg and a temporary one (MORVEL_PACKAGE_DIR moves the first).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

# ---- Step 4, inside the harness: scripts/run-package.sh --run-unpacked EXE ----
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
  if [ ! -x "$capture" ]; then
    echo "package run: no capture installed beside the demo" >&2
    failed=1
  elif ! setpriv --reuid="$user" --regid="$user" --clear-groups -- \
    env -u DISPLAY HOME="$place/home" XDG_RUNTIME_DIR="$place/runtime" "$capture" \
    --size 160x90 --fps 10 --seconds 0.5 "$place/home/run.mkv" >"$place/capture-out" 2>"$place/capture-err" ||
    [ ! -s "$place/home/run.mkv" ]; then
    echo "package run: the installed capture made no video" >&2
    cat "$place/capture-err" >&2
    failed=1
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
# Step 3 installs with dpkg into a scratch root and step 4 runs the demo there as
# another user: both need root. Say so now, not after the builds.
if [ "$(id -u)" -ne 0 ]; then
  echo "$0: must run as root (it installs the packages into a scratch root with dpkg" \
    "and runs them there as another user)" >&2
  exit 1
fi
build=${MORVEL_PACKAGE_DIR:-$root/build-pkg}
jobs=${MORVEL_JOBS:-$(nproc)}
"$root/scripts/deps.sh" test

# Builds the packages from the sources in $1 in the build tree $2, with Debian's
# flags (hardening included), which depend on the directory they are asked in.
make_packages() {
  (
    cd "$1"
    . "$root/scripts/debian-flags.sh"
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DMORVEL_BUILD_TESTS=OFF \
      -DMORVEL_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
    cmake --build "$2" -j"$jobs"
    rm -f "$2"/nalvo-rumo-mrvel_*.deb "$2"/nalvo-rumo-mrvel-capture_*.deb "$2"/nalvo-rumo-mrvel-*.tar.gz
    cmake --build "$2" --target package
  )
}

# One line for each member of package $1 in its order, with its mode, owner,
# size and time, then one line for each file with its checksum: the .deb's ar
# members, then its control and data archives; the .tar.gz's archive.
members() {
  local tarball
  tarball=$(mktemp)
  case "$1" in
    *.deb)
      ar tv "$1"
      for part in ctrl fsys; do
        dpkg-deb --$part-tarfile "$1" >"$tarball"
        echo "-- $part"
        tar -tvf "$tarball" --full-time
        tar -xf "$tarball" --to-command='echo "$(sha256sum | cut -c1-64) $TAR_FILENAME"'
      done ;;
    *.tar.gz)
      gzip -dc "$1" >"$tarball"
      tar -tvf "$tarball" --full-time
      tar -xf "$tarball" --to-command='echo "$(sha256sum | cut -c1-64) $TAR_FILENAME"' ;;
  esac
  rm -f "$tarball"
}

# The first build: here, with the usual umask, in UTC and a UTF-8 locale.
echo "== first build: $build (umask 0022, TZ=UTC, LC_ALL=C.UTF-8)"
(umask 0022; export TZ=UTC LC_ALL=C.UTF-8; make_packages "$root" "$build")
deb=$(ls "$build"/nalvo-rumo-mrvel_*_amd64.deb)
capture_deb=$(ls "$build"/nalvo-rumo-mrvel-capture_*_amd64.deb)
tgz=$(ls "$build"/nalvo-rumo-mrvel-*.tar.gz)
for package in "$deb" "$capture_deb" "$tgz"; do
  echo "== package: $package ($(stat -c %s "$package") bytes)"
done
dpkg-deb --info "$deb"
dpkg-deb --info "$capture_deb"

# The second: a copy of the sources elsewhere (without the build trees and git),
# later, with a stricter umask, fourteen hours east of UTC and the C locale.
work=$(mktemp -d -t morvel-package-again.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
tar -C "$root" --exclude-vcs --exclude='./build*' --exclude=./Testing -cf - . | tar -C "$work/src" -xf -
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)}
echo "== second build: $work/build (umask 0077, TZ=<+14>-14, LC_ALL=C, SOURCE_DATE_EPOCH=${epoch:-unset})"
(umask 0077; export TZ='<+14>-14' LC_ALL=C
 if [ -n "$epoch" ]; then export SOURCE_DATE_EPOCH=$epoch; fi
 make_packages "$work/src" "$work/build")
same=1
for package in "$deb" "$capture_deb" "$tgz"; do
  again="$work/build/$(basename "$package")"
  if cmp -s "$package" "$again"; then
    echo "== the same in both builds: $(basename "$package") ($(sha256sum <"$package" | cut -c1-64))"
    continue
  fi
  same=0
  echo "== differs between the builds: $(basename "$package")" >&2
  if [ ! -e "$again" ]; then
    echo "the second build made no $(basename "$package")" >&2
  elif command -v diffoscope >/dev/null 2>&1; then
    diffoscope "$package" "$again" >&2 || true
  else
    diff -u --label "first build" --label "second build" <(members "$package") <(members "$again") >&2 || true
  fi
done
[ "$same" -eq 1 ] || { echo "package check: the two builds' packages differ" >&2; exit 1; }

# The demo installs without FFmpeg and EGL; the capture brings them, and the demo
# of its own version, whose executable holds the assets it reads.
echo "== dependencies"
version=$(dpkg-deb --field "$deb" Version)
demo_depends=$(dpkg-deb --field "$deb" Depends)
capture_depends=$(dpkg-deb --field "$capture_deb" Depends)
echo "nalvo-rumo-mrvel Depends: $demo_depends"
echo "nalvo-rumo-mrvel-capture Depends: $capture_depends"
video_libraries='(^|, )(libav|libsw|libegl)'
if echo "$demo_depends" | grep -Eq "$video_libraries"; then
  echo "package check: the demo's package depends on FFmpeg or EGL" >&2
  exit 1
fi
# The same pattern finds them where they belong, so it finds them at all.
for library in libavcodec libavformat libavutil libswscale libswresample libegl; do
  if ! echo "$capture_depends" | grep -Eq "(^|, )$library"; then
    echo "package check: the capture's package does not depend on $library" >&2
    exit 1
  fi
done
# The capture draws offscreen and plays nothing: it installs without X11, GLX and
# ALSA; the demo brings them, so the pattern finds them at all.
desktop_libraries='(^|, )(libx11|libxfixes|libglx|libgl1|libasound)'
if echo "$capture_depends" | grep -Eq "$desktop_libraries"; then
  echo "package check: the capture's package depends on X11, GLX or ALSA" >&2
  exit 1
fi
for library in libx11 libxfixes libglx libasound; do
  if ! echo "$demo_depends" | grep -Eq "(^|, )$library"; then
    echo "package check: the demo's package does not depend on $library" >&2
    exit 1
  fi
done
# What the README promises beside the Depends: the device "pulse" recommended,
# the device list and GLU suggested.
demo_recommends=$(dpkg-deb --field "$deb" Recommends)
demo_suggests=$(dpkg-deb --field "$deb" Suggests)
echo "nalvo-rumo-mrvel Recommends: $demo_recommends; Suggests: $demo_suggests"
if ! echo "$demo_recommends" | grep -Eq "(^|, )libasound2-plugins(,|$)"; then
  echo "package check: the demo's package does not recommend libasound2-plugins" >&2
  exit 1
fi
for suggested in alsa-utils libglu1-mesa; do
  if ! echo "$demo_suggests" | grep -Eq "(^|, )$suggested(,|$)"; then
    echo "package check: the demo's package does not suggest $suggested" >&2
    exit 1
  fi
done
if ! echo "$capture_depends" | grep -Eq "(^|, )nalvo-rumo-mrvel \(= ${version//./\\.}\)(,|$)"; then
  echo "package check: the capture's package does not depend on nalvo-rumo-mrvel (= $version)" >&2
  exit 1
fi

echo "== lintian"
lintian --fail-on error "$deb" "$capture_deb"

# Installs the given packages with dpkg into the scratch root $1, whose package
# database is this system's as far as what is installed goes, so the libraries
# the packages depend on count as present and dpkg checks every Depends.
scratch_install() {
  local target=$1
  shift
  mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates" "$target/var/lib/dpkg/triggers"
  cp /var/lib/dpkg/status "$target/var/lib/dpkg/status"
  # Empty file lists: nothing of this system stands in the scratch root.
  dpkg-query --show --showformat='${binary:Package}\n' | while read -r name; do
    : >"$target/var/lib/dpkg/info/$name.list"
  done
  # Every path is installed, whatever this system's dpkg configuration leaves out.
  dpkg --root="$target" --path-include='*' --install "$@"
}

unpacked=$(mktemp -d -t morvel-package.XXXXXX)
trap 'rm -rf "$work" "$unpacked"' EXIT
chmod 755 "$unpacked"
echo "== the capture alone, in a scratch root: refused for want of the demo"
if scratch_install "$unpacked/capture-alone" "$capture_deb" >"$unpacked/alone.log" 2>&1 ||
  ! grep -q 'depends on nalvo-rumo-mrvel (= ' "$unpacked/alone.log"; then
  cat "$unpacked/alone.log" >&2
  echo "package check: dpkg did not refuse the capture's package without the demo's" >&2
  exit 1
fi
grep 'depends on nalvo-rumo-mrvel' "$unpacked/alone.log"
rm -rf "$unpacked/capture-alone"
echo "== both packages, installed together in a scratch root"
scratch_install "$unpacked/root" "$deb" "$capture_deb"
for name in nalvo-rumo-mrvel nalvo-rumo-mrvel-capture; do
  state=$(dpkg-query --admindir="$unpacked/root/var/lib/dpkg" --show --showformat='${Status}' "$name")
  echo "$name: $state"
  [ "$state" = "install ok installed" ] || { echo "package check: $name is not installed" >&2; exit 1; }
done
desktop-file-validate "$unpacked/root/usr/share/applications/nalvo-rumo-mrvel.desktop"
appstreamcli validate --no-net --pedantic \
  "$unpacked/root/usr/share/metainfo/org.example.nalvo_rumo_moervel.metainfo.xml"
appstreamcli validate-tree --no-net --pedantic "$unpacked/root"
"$root/tests/e2e/needs_no_glu.sh" "$unpacked/root/usr/games/nalvo-rumo-mrvel" >/dev/null
"$root/tests/capture/demo_needs_no_ffmpeg.sh" "$unpacked/root/usr/games/nalvo-rumo-mrvel" \
  "$unpacked/root/usr/games/nalvo-rumo-mrvel-capture" >/dev/null
# The archive holds the same files under the install prefix as both packages.
mkdir "$unpacked/tgz"
tar -C "$unpacked/tgz" -xzf "$tgz"
diff -r "$unpacked/root/usr" "$unpacked/tgz/$(basename "$tgz" .tar.gz)"
# No package names a directory of either build.
if grep -rlaF -e "$root" -e "$build" -e "$work" "$unpacked/root/usr" "$unpacked/tgz"; then
  echo "package check: the files above name a build directory" >&2
  exit 1
fi

echo "== the installed demo and capture, run as an ordinary user"
"$root/scripts/harness.sh" "$root/scripts/run-package.sh" --run-unpacked "$unpacked/root/usr/games/nalvo-rumo-mrvel"
