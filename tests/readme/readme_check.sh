#!/usr/bin/env bash
# Follows the README from top to bottom, as a newcomer on a fresh Debian 12
# would: on a clean copy of the sources (the tracked files only, no build tree),
# every shell block in the README's order, each in a shell of its own started in
# the copy's root, must end with 0, and every picture or video file a block names
# must then exist and not be empty. So every later edit of the README is proved.
#
#   readme_check.sh SOURCE_DIR
#
# Run inside the harness (it needs its X server and sound server). Left out, by
# the command a block starts with:
#   scripts/run-tests.sh  the test suite itself, of which this check is a part;
#   scripts/run-bench.sh  the benchmarks: half an hour of a quiet machine.
# Where a block starts the demo in the foreground, its window gets an Escape a
# few seconds after it shows, as a user would press it.
# The README installs into the system (cmake --install, apt install), so the
# check runs only as root or with password-less sudo (else it is skipped, 77),
# refuses to start where the demo is installed already, and removes what it
# installed at the end.
set -u
src=$(cd "${1:?usage: readme_check.sh SOURCE_DIR}" && pwd)
skipped_commands=(scripts/run-tests.sh scripts/run-bench.sh)
packages=(nalvo-rumo-mrvel-capture nalvo-rumo-mrvel)

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  echo "readme check: needs root or password-less sudo (the README installs into the system); skipped"
  exit 77
fi
for pkg in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    echo "readme check: $pkg is installed on this machine; the README would replace it" >&2
    exit 1
  fi
done
if [ -e /usr/local/games/nalvo-rumo-mrvel ]; then
  echo "readme check: /usr/local/games/nalvo-rumo-mrvel exists; the README would replace it" >&2
  exit 1
fi

scratch=$(mktemp -d -t morvel-readme.XXXXXX)
copy=$scratch/src
watcher=
cleanup() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  # What the README installed, and only that.
  if [ -f "$copy/build/install_manifest.txt" ]; then
    "${as_root[@]}" xargs -r -d '\n' rm -f <"$copy/build/install_manifest.txt"
  fi
  for pkg in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q --purge "$pkg" >/dev/null
    fi
  done
  # Build trees made by root in a copy that root owns.
  "${as_root[@]}" rm -rf "$scratch"
}
trap cleanup EXIT

mkdir "$copy"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$copy"
else
  tar -C "$src" --exclude-vcs --exclude='./build*' --exclude=./Testing -cf - . | tar -C "$copy" -xf -
fi

# The README's shell blocks, each as one file, in order.
awk -v dir="$scratch" '
  /^```sh$/ { n++; file = sprintf("%s/block-%02d.sh", dir, n); inside = 1; next }
  /^```$/ && inside { inside = 0; close(file); next }
  inside { print > file }
' "$copy/README.md"
blocks=("$scratch"/block-*.sh)
[ -e "${blocks[0]}" ] || { echo "readme check: the README has no shell block" >&2; exit 1; }

# Presses Escape in the demo's window a few seconds after one shows.
press_escape() {
  local window
  while :; do
    window=$(xdotool search --onlyvisible --class '^Nalvo-rumo-mrvel$' 2>/dev/null | head -n1)
    if [ -n "$window" ]; then
      sleep 4
      xdotool key --window "$window" Escape 2>/dev/null
      sleep 2
    fi
    sleep 0.5
  done
}
press_escape &
watcher=$!

failed=0
ran=0
for block in "${blocks[@]}"; do
  name=$(basename "$block" .sh)
  first=$(grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$block" | head -n1)
  skip=
  for command in "${skipped_commands[@]}"; do
    case "$first" in "$command"*) skip=$command ;; esac
  done
  if [ -n "$skip" ]; then
    echo "== $name: left out ($skip)"
    continue
  fi
  echo "== $name:"
  sed 's/^/   /' "$block"
  start=$(date +%s)
  (cd "$copy" && bash -euo pipefail "$block" </dev/null)
  status=$?
  echo "== $name ended with $status after $(( $(date +%s) - start )) s"
  ran=$((ran + 1))
  if [ "$status" -ne 0 ]; then
    failed=1
    continue
  fi
  # The pictures and videos the block names.
  for file in $(grep -oE '[^[:space:]"'\'']+\.(png|mp4|mkv)\b' "$block" | grep -v '^-' | sort -u); do
    if [ ! -s "$copy/$file" ]; then
      echo "readme check: $name names $file, which it did not make" >&2
      failed=1
    fi
  done
done
echo "== $ran blocks ran"
exit "$failed"
