#!/usr/bin/env bash
# Follows the README from top to bottom, as a newcomer on a fresh Debian 12
# would, and then the pages of docs/: on a clean copy of the sources (the
# tracked files only, no build tree), every shell block (fenced as sh, bash or
# shell, also where a list item indents it) in order, each in a shell of its
# own started in the copy's root, must end with 0, and every picture or video
# file a block names must then exist and not be empty. So every later edit of
# those pages is proved. A block fenced otherwise (text) is shown, not run: a
# synopsis, or a recipe for machines or a cluster that the farm tests run.
#
#   readme_check.sh SOURCE_DIR
#
# Run inside the harness (it needs its X server and sound server). Left out, by
# the command a block starts with:
#   scripts/run-tests.sh    the test suite itself, of which this check is a part;
#   scripts/run-package.sh,
#   scripts/run-checks.sh   what CI runs after the suite anyway;
#   scripts/run-bench.sh    the benchmarks: half an hour of a quiet machine.
# Where a block starts the demo in the foreground, its window gets an Escape a
# few seconds after it shows, as a user would press it.
#
# The pages install and remove (cmake --install, apt), so the blocks run in a
# private mount namespace whose /usr, /etc, /var, /opt and home directory are
# overlays with a scratch upper layer in memory: what they install, remove or
# change there is gone when the check ends, and the machine keeps whatever it
# had, the demo installed or not. A mark written into each layer must not show
# in the machine's own directory afterwards. It needs
# root for the namespace (or password-less sudo, through which it runs itself
# again); else it is skipped (77).
set -u
skipped_commands=(scripts/run-tests.sh scripts/run-package.sh scripts/run-checks.sh scripts/run-bench.sh)

# The directories the blocks may change, each made a layer of its own.
layered_roots() {
  local dir
  for dir in /usr /etc /var /opt "${HOME:-}"; do
    case $dir in '' | /) continue ;; esac
    [ -d "$dir" ] && realpath "$dir"
  done | sort -u
}

if [ "${1:-}" != --layered ]; then
  src=$(cd "${1:?usage: readme_check.sh SOURCE_DIR}" && pwd)
  if [ "$(id -u)" -ne 0 ]; then
    if sudo -n -E true 2>/dev/null; then
      exec sudo -n -E "$0" "$src"
    fi
    echo "readme check: needs root or password-less sudo (for a mount namespace of its own); skipped"
    exit 77
  fi
  # Under /tmp, which is not layered: the copy and its build trees stay on disk.
  scratch=$(mktemp -d /tmp/morvel-readme.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  unshare --mount --propagation private -- "$0" --layered "$src" "$scratch"
  status=$?
  # Inside, a mark of this run was written into every layered directory: none
  # may have reached the machine's own.
  marker=.morvel-readme-check.${scratch##*.}
  while IFS= read -r target; do
    if [ -e "$target/$marker" ]; then
      echo "readme check: $target/$marker reached the machine: $target was not layered" >&2
      rm -f "$target/$marker"
      status=1
    fi
  done < <(cat "$scratch/layered" 2>/dev/null)
  exit "$status"
fi

# From here on inside the namespace, as root.
src=$2
scratch=$3
copy=$scratch/src
layers=$scratch/layers
mkdir "$copy" "$layers"

# Each layered directory and every mount point beneath one gets an overlay (a
# mount beneath that overlayfs cannot take, a file or a special file system, is
# bound as it is). Each is made on a staging point first, the deepest first, while
# the originals are still in sight, then moved into place from the top down.
mount -t tmpfs -o mode=0700 morvel-readme-layers "$layers" || {
  echo "readme check: cannot mount a scratch layer (no mount namespace here?)" >&2
  exit 1
}
mapfile -t roots < <(layered_roots)
mapfile -t targets < <(
  {
    printf '%s\n' "${roots[@]}"
    findmnt -rn -o TARGET | while IFS= read -r mount_point; do
      mount_point=$(printf '%b' "$mount_point")
      for root in "${roots[@]}"; do
        case $mount_point in "$root"/*) echo "$mount_point" ;; esac
      done
    done
  } | sort -u
)
staged=()
overlaid=()
for ((i = ${#targets[@]} - 1; i >= 0; i--)); do
  target=${targets[i]}
  layer=$layers/$i
  mkdir -p "$layer/upper" "$layer/work" "$layer/merged"
  if [ -d "$target" ] && mount -t overlay morvel-readme \
    -o "lowerdir=$target,upperdir=$layer/upper,workdir=$layer/work" "$layer/merged" 2>/dev/null; then
    overlaid[i]=yes
  else
    for root in "${roots[@]}"; do
      [ "$target" != "$root" ] || { echo "readme check: cannot lay an overlay over $target" >&2; exit 1; }
    done
    [ -d "$target" ] || { rmdir "$layer/merged" && touch "$layer/merged"; }
    mount --bind "$target" "$layer/merged" || { echo "readme check: cannot layer $target" >&2; exit 1; }
    echo "readme check: $target is bound as it is (no overlay over it)"
  fi
  staged[i]=$layer/merged
done
for ((i = 0; i < ${#targets[@]}; i++)); do
  mount --move "${staged[i]}" "${targets[i]}" || { echo "readme check: cannot move ${targets[i]}'s layer" >&2; exit 1; }
done
echo "readme check: layered ${roots[*]}"
# The mark that the check outside looks for on the machine afterwards; the
# blocks run only where every layered directory took it.
marker=.morvel-readme-check.${scratch##*.}
for ((i = 0; i < ${#targets[@]}; i++)); do
  [ -n "${overlaid[i]:-}" ] || continue
  echo "${targets[i]}" >>"$scratch/layered"
  if [ "$(stat -f -c %T "${targets[i]}")" != overlayfs ]; then
    echo "readme check: ${targets[i]} is not its overlay" >&2
    exit 1
  fi
  : >"${targets[i]}/$marker" || { echo "readme check: cannot write into ${targets[i]}'s layer" >&2; exit 1; }
done
# A package installed here starts no service of the machine's.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\n# readme check: no service starts in its namespace\nexit 101\n' >/usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
fi

watcher=
trap '[ -n "$watcher" ] && kill "$watcher" 2>/dev/null' EXIT

if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$copy"
else
  tar -C "$src" --exclude-vcs --exclude='./build*' --exclude=./Testing -cf - . | tar -C "$copy" -xf -
fi

# The shell blocks, each as one file, in order: the README's, then each page's.
pages=("$copy/README.md")
for page in "$copy"/docs/*.md; do
  [ -e "$page" ] && pages+=("$page")
done
mkdir "$scratch/blocks"
for page in "${pages[@]}"; do
  name=${page#"$copy/"}
  awk -v dir="$scratch/blocks" -v page="${name//\//-}" -v start="$(find "$scratch/blocks" -type f | wc -l)" '
    /^[[:space:]]*```(sh|bash|shell)[[:space:]]*$/ { n++; file = sprintf("%s/%03d-%s-%02d.sh", dir, start + n, page, n); inside = 1; next }
    /^[[:space:]]*```/ && inside { inside = 0; close(file); next }
    inside { print > file }
  ' "$page"
done
blocks=("$scratch"/blocks/*.sh)
[ -e "${blocks[0]}" ] || { echo "readme check: the pages have no shell block" >&2; exit 1; }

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
  name=${name#*-}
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
  echo "== $name ended with $status after $(($(date +%s) - start)) s"
  ran=$((ran + 1))
  if [ "$status" -ne 0 ]; then
    failed=1
    continue
  fi
  # The pictures and videos the block names.
  for file in $(grep -oE '[^[:space:]"'\'']+\.(png|mp4|mkv)\b' "$block" | grep -v -e '^-' -e '[*?$%\\]' | sort -u); do
    if [ ! -s "$copy/$file" ]; then
      echo "readme check: $name names $file, which it did not make" >&2
      failed=1
    fi
  done
done
echo "== $ran blocks ran"
exit "$failed"
