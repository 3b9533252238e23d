#!/usr/bin/env bash
# Installs the Debian packages that building and running the demo (or its tests)
# needs, but only those that are missing. Without root and without password-less
# sudo it names the missing packages and the apt line, and stops. With --update
# the package lists are refreshed first, even when nothing is missing (CI).
#
#   scripts/deps.sh demo|web|test [--update]
set -u

# The build: compilers and generator, the libraries the demo links (GL through
# libglvnd: libgl-dev for GLX, libopengl-dev for OpenGL; libcairo for the
# picture generator), Mesa's software GL driver and ALSA's PulseAudio plugin; FFmpeg's
# libraries and EGL for the capture program; dpkg-dev for dpkg-buildflags,
# Debian's hardening flags, with which scripts/run-demo.sh builds.
build=(cmake g++ make pkg-config dpkg-dev libx11-dev libxfixes-dev libgl-dev libopengl-dev
       libgl1-mesa-dri libasound2-dev libasound2-plugins libfreetype-dev libcairo2-dev
       libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev libegl-dev)
# The tests and the checks: GoogleTest; the harness's X server, window manager,
# X queries (xdpyinfo, xprop), a client that closes windows through the window
# manager (wmctrl) and sound server with its tools (pactl, parec); clang
# with its sanitizer and libFuzzer runtimes and clang-tidy for scripts/run-checks.sh.
# libglu1-mesa: the demo opens GLU at run time when it is there; the tests use it.
# ffmpeg: ffprobe and ffmpeg look at the capture's videos; binutils: readelf;
# llvm: llvm-symbolizer, without which a fuzzer's finding prints no function names;
# inotify-tools: inotifywait watches an installed tree for files the demo must not make.
# sudo: the README's install commands use it, and its check runs them as written.
# The job runners that scripts/farm-*.sh drive, which the farm tests start for
# themselves: GNU parallel, with ssh, sshd and rsync (parts brought back) between
# network namespaces (iproute2: ip, ss); Slurm (slurmctld, slurmd, sbatch) with
# munge; chromium plays a joined video headless. Their packages may start
# system daemons on installing; the tests use ports, sockets and files of their own.
testing=(sudo libgtest-dev libgmock-dev xvfb openbox x11-utils wmctrl pulseaudio pulseaudio-utils
         clang clang-tidy libclang-rt-14-dev llvm libglu1-mesa ffmpeg binutils inotify-tools
         parallel openssh-client openssh-server rsync iproute2 slurm-wlm munge chromium)
# The page that plays the demo in a browser (scripts/run-web.sh): emscripten,
# which builds it offline; ffmpeg encodes its song; python3 serves it. Its tests
# drive chromium over the DevTools protocol with python3-websocket.
web=(emscripten ffmpeg python3)
web_testing=(python3-websocket)
# Making and checking the packages (scripts/run-package.sh): dpkg-buildpackage
# with debhelper, lintian, desktop-file-validate, appstreamcli, xdotool to press
# Escape in the installed demo, and autopkgtest with what debian/tests/control
# names (xvfb-run needs xauth; ffmpeg is above).
packaging=(dpkg-dev debhelper lintian desktop-file-utils appstream xdotool autopkgtest xvfb xauth)

case "${1:-}" in
  demo) wanted=("${build[@]}") ;;
  web) wanted=("${build[@]}" "${web[@]}") ;;
  test) wanted=("${build[@]}" "${testing[@]}" "${web[@]}" "${web_testing[@]}" "${packaging[@]}") ;;
  *) echo "usage: $0 demo|web|test [--update]" >&2; exit 2 ;;
esac
update=no
case "${2:-}" in
  "") ;;
  --update) update=yes ;;
  *) echo "usage: $0 demo|web|test [--update]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && [ "$update" = no ] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
elif [ ${#missing[@]} -eq 0 ]; then
  echo "Cannot update the package lists without root or password-less sudo" >&2
  exit 1
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get update && sudo $line" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q >/dev/null || exit 1
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null || exit 1
