#!/usr/bin/env bash
# Installs the Debian packages that building and running the demo (or its tests)
# needs, but only those that are missing. Without root and without password-less
# sudo it names the missing packages and the apt line, and stops.
#
#   scripts/deps.sh demo|test
set -u

build=(cmake g++ make pkg-config libx11-dev libxfixes-dev libgl-dev
       libgl1-mesa-dri libasound2-dev libasound2-plugins libfreetype-dev libcairo2-dev)
# libglu1-mesa: the demo opens GLU at run time when it is there; the tests use it.
testing=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth openbox x11-utils xdotool
         pulseaudio pulseaudio-utils imagemagick sox clang clang-tidy libclang-rt-14-dev
         libglu1-mesa)
# Making and checking the packages (scripts/run-package.sh): dpkg-shlibdeps and
# dpkg-buildflags, lintian, desktop-file-validate.
packaging=(dpkg-dev lintian desktop-file-utils)

case "${1:-}" in
  demo) wanted=("${build[@]}") ;;
  test) wanted=("${build[@]}" "${testing[@]}" "${packaging[@]}") ;;
  *) echo "usage: $0 demo|test" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get update && sudo $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q >/dev/null || exit 1
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null || exit 1
