#!/usr/bin/env bash
# The package check that CI runs, on the Debian packages that debian/ describes:
#   1. builds them with dpkg-buildpackage twice, each time from a copy of the
#      sources in a private scratch directory: the second copy lies elsewhere,
#      and is built with another umask, time zone and locale. Each .deb (the demo
#      nalvo-rumo-mrvel, the capture nalvo-rumo-mrvel-capture and their -dbgsym
#      packages) must be the same byte for byte in both builds; when one is not,
#      it shows what differs (diffoscope when it is installed, otherwise the
#      package's members with their checksums) and fails. The builds leave the
#      tests out (DEB_BUILD_OPTIONS=nocheck): the suite has run them already;
#   2. the demo's Depends names none of FFmpeg's libraries nor EGL, the capture's
#      none of X11's, GLX nor ALSA's, and names the demo at the same version;
#   3. lintian -EviIL +pedantic on the source and the binary packages: any tag
#      fails but an override, and every override in debian/ carries its reason;
#   4. installs both .debs with dpkg -i into a scratch root whose package
#      database starts as this system's (the capture alone is refused there for
#      want of the demo); then the desktop entry through desktop-file-validate,
#      the AppStream metadata through appstreamcli (pedantic, alone and with the
#      menu entry it names), no build directory named in any file shipped, the
#      demo without GLU, FFmpeg or EGL;
#   5. runs the installed demo, in the scratch root that only root can write, as
#      an ordinary user under the harness: it must start, end with 0 on Escape,
#      and leave nothing behind, neither beside itself nor in its private
#      directory; the capture installed beside it then makes a short video as
#      the same user, with no X server;
#   6. runs the autopkgtests (debian/tests) with autopkgtest's null runner, which
#      installs the packages on this machine; they are removed again afterwards,
#      with whatever autopkgtest installed for them.
# MORVEL_JOBS sets the builds' parallel jobs (default: every processor).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

# ---- Step 5, inside the harness: scripts/run-package.sh --run-unpacked EXE ----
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

# One line for each member of the .deb $1 in its order, with its mode, owner,
# size and time, then one line for each file with its checksum: the ar members,
# then the control and data archives.
members() {
  local tarball
  tarball=$(mktemp)
  ar tv "$1"
  for part in ctrl fsys; do
    dpkg-deb --$part-tarfile "$1" >"$tarball"
    echo "-- $part"
    tar -tvf "$tarball" --full-time
    tar -xf "$tarball" --to-command='echo "$(sha256sum | cut -c1-64) $TAR_FILENAME"'
  done
  rm -f "$tarball"
}

# ---- Steps 1 to 4 --------------------------------------------------------------
# Step 4 installs with dpkg into a scratch root, step 5 runs the demo there as
# another user and step 6 installs on this machine: all need root. Say so now,
# not after the builds.
if [ "$(id -u)" -ne 0 ]; then
  echo "$0: must run as root (it installs the packages into a scratch root with dpkg," \
    "runs them there as another user, and runs autopkgtest's null runner)" >&2
  exit 1
fi
packages=(nalvo-rumo-mrvel nalvo-rumo-mrvel-capture)
# autopkgtest installs the packages here, and they are removed at the end: a copy
# installed already would be lost.
for name in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
    echo "package check: $name is installed on this machine; autopkgtest would replace it" \
      "(remove it first: apt-get purge ${packages[*]})" >&2
    exit 1
  fi
done
jobs=${MORVEL_JOBS:-$(nproc)}
"$root/scripts/deps.sh" test

work=$(mktemp -d -t morvel-package.XXXXXX)
chmod 755 "$work"
installed_before=$work/installed-before
cleanup() {
  # What autopkgtest installed on this machine, and only that.
  if [ -f "$installed_before" ]; then
    dpkg-query -W -f='${binary:Package}\n' | sort >"$work/installed-after"
    added=$(comm -13 "$installed_before" "$work/installed-after")
    if [ -n "$added" ]; then
      echo "== removing what autopkgtest installed: $(echo $added)"
      # shellcheck disable=SC2086
      DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $added >/dev/null
    fi
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A copy of the sources as they are (without git, the build trees and what
# dpkg-buildpackage leaves in a tree), at $1. dpkg-buildpackage writes the
# packages into the copy's parent directory.
copy_sources() {
  mkdir -p "$1"
  tar -C "$root" --exclude-vcs --exclude='./build*' --exclude=./Testing --exclude='./obj-*' \
    --exclude=./debian/.debhelper --exclude=./debian/tmp --exclude=./debian/files \
    --exclude='./debian/*.substvars' --exclude='./debian/*.debhelper.log' --exclude=./debian/debhelper-build-stamp \
    --exclude=./debian/nalvo-rumo-mrvel --exclude=./debian/nalvo-rumo-mrvel-capture \
    -cf - . | tar -C "$1" -xf -
}

# The first build: the source package too (for lintian), with the usual umask,
# in UTC and a UTF-8 locale.
first=$work/one/nalvo-rumo-mrvel
echo "== first build: $first (umask 0022, TZ=UTC, LC_ALL=C.UTF-8)"
(umask 0022; export TZ=UTC LC_ALL=C.UTF-8; copy_sources "$first"
 cd "$first" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc) >"$work/first.log" 2>&1 ||
  { tail -n 60 "$work/first.log" >&2; echo "package check: the first build failed" >&2; exit 1; }
# The second: elsewhere, with a stricter umask, fourteen hours east of UTC and
# the C locale; the binary packages only.
second=$work/two/elsewhere/src
echo "== second build: $second (umask 0077, TZ=<+14>-14, LC_ALL=C)"
(umask 0077; export TZ='<+14>-14' LC_ALL=C; copy_sources "$second"
 cd "$second" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b) >"$work/second.log" 2>&1 ||
  { tail -n 60 "$work/second.log" >&2; echo "package check: the second build failed" >&2; exit 1; }

debs=$(cd "$work/one" && ls -- *.deb)
for name in "${packages[@]}"; do
  echo "$debs" | grep -qx "${name}_.*_amd64\.deb" || { echo "package check: no package $name was built" >&2; exit 1; }
done
same=1
for package in $debs; do
  echo "== package: $package ($(stat -c %s "$work/one/$package") bytes)"
  again=$work/two/elsewhere/$package
  if cmp -s "$work/one/$package" "$again"; then
    echo "   the same in both builds ($(sha256sum <"$again" | cut -c1-64))"
    continue
  fi
  same=0
  echo "== differs between the builds: $package" >&2
  if [ ! -e "$again" ]; then
    echo "the second build made no $package" >&2
  elif command -v diffoscope >/dev/null 2>&1; then
    diffoscope "$work/one/$package" "$again" >&2 || true
  else
    diff -u --label "first build" --label "second build" <(members "$work/one/$package") <(members "$again") >&2 || true
  fi
done
if [ "$(cd "$work/two/elsewhere" && ls -- *.deb)" != "$debs" ]; then
  echo "package check: the builds made different packages" >&2
  same=0
fi
[ "$same" -eq 1 ] || { echo "package check: the two builds' packages differ" >&2; exit 1; }
deb=$(ls "$work"/one/nalvo-rumo-mrvel_*_amd64.deb)
capture_deb=$(ls "$work"/one/nalvo-rumo-mrvel-capture_*_amd64.deb)
dpkg-deb --info "$deb"
dpkg-deb --info "$capture_deb"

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
# (libgl1 is GLX's libGL; libgl1-mesa-dri, Mesa's drivers, is the capture's.)
desktop_libraries='(^|, )(libx11|libxfixes|libglx|libgl1( |,|$)|libasound)'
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
# Every override says why, in the comment above it.
for overrides in "$root"/debian/source/lintian-overrides "$root"/debian/*.lintian-overrides; do
  [ -f "$overrides" ] || continue
  if ! awk '/^#/ { reason = 1; next } /^[[:space:]]*$/ { reason = 0; next }
            { if (!reason) { print FILENAME ": no reason above: " $0; bad = 1 } }
            END { exit bad }' "$overrides" >&2; then
    echo "package check: an override without its reason" >&2
    exit 1
  fi
done
changes=$(ls "$work"/one/nalvo-rumo-mrvel_*_amd64.changes)
# Overridden tags are shown with their reasons (N: lines). With them shown,
# lintian's --fail-on would count them too: a tag line of any other kind fails.
status=0
lintian -EviIL +pedantic --show-overrides "$changes" >"$work/lintian.log" 2>&1 || status=$?
# As root lintian says it would rather not run so; it unpacks the packages in a
# temporary directory of its own all the same.
grep -v '^running with root privileges is not recommended!$' "$work/lintian.log" || true
if [ "$status" -ne 0 ]; then
  echo "package check: lintian ended with $status" >&2
  exit 1
fi
if grep -q '^[EWIPX]: ' "$work/lintian.log"; then
  echo "package check: lintian found the tags above (E:, W:, I:, P: or X:, not overridden)" >&2
  exit 1
fi
echo "lintian: no tag but the overrides above (O:), each with its reason"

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

unpacked=$work/scratch-roots
mkdir "$unpacked"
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
# No package names a directory of either build.
if grep -rlaF -e "$work" -e "$root" "$unpacked/root/usr"; then
  echo "package check: the files above name a build directory" >&2
  exit 1
fi

echo "== the installed demo and capture, run as an ordinary user"
"$root/scripts/harness.sh" "$root/scripts/run-package.sh" --run-unpacked "$unpacked/root/usr/games/nalvo-rumo-mrvel"

# ---- Step 6 ---------------------------------------------------------------------
echo "== autopkgtest, null runner (installs on this machine; removed afterwards)"
dpkg-query -W -f='${binary:Package}\n' | sort >"$installed_before"
status=0
autopkgtest --output-dir "$work/autopkgtest" "$deb" "$capture_deb" "$first/" -- null \
  >"$work/autopkgtest.log" 2>&1 || status=$?
# Each test's verdict, then what it printed.
cat "$work/autopkgtest/summary" 2>/dev/null || true
cat "$work"/autopkgtest/*-stdout 2>/dev/null || true
if [ "$status" -ne 0 ]; then
  tail -n 80 "$work/autopkgtest.log" >&2
  echo "package check: autopkgtest ended with $status" >&2
  exit 1
fi
echo "package check: passed"
