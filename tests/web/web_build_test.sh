#!/usr/bin/env bash
# The page builds offline and byte for byte the same: its code is built again,
# into a folder of the test's own, by the build's own script with no network at
# all (a network namespace of its own, whose only device is a loopback that is
# down), and
# must equal the build tree's. The whole page, with everything it loads, is at
# most 8 MB on disk.
#
#   web_build_test.sh WEB_DIR BUILD_SCRIPT
set -u
web_dir=$1
build_script=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# unshare -r maps us to root in a user namespace of our own, so the network
# namespace needs no privilege.
if ! unshare -rn true 2>/dev/null; then
  echo "cannot make a network namespace here (unshare -rn); skipping"
  exit 77
fi
start=$(date +%s)
if unshare -rn "$build_script" "$scratch/page" >"$scratch/build.log" 2>&1; then
  echo "ok:   the page's code builds with no network in $(( $(date +%s) - start )) s"
else
  tail -20 "$scratch/build.log"
  fail "the page's code does not build without a network"
fi
for file in morvel.js morvel.wasm; do
  if cmp -s "$web_dir/$file" "$scratch/page/$file"; then
    echo "ok:   $file is the same, byte for byte, built elsewhere"
  else
    fail "$file differs when built in another folder"
  fi
done

budget=$((8 * 1000 * 1000))
total=$(find "$web_dir" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
echo "the page's files:"
find "$web_dir" -type f -printf '  %10s  %f\n' | sort -k2
if [ "$total" -le "$budget" ] && [ "$total" -gt 0 ]; then
  echo "ok:   the page is $total bytes on disk, at most $budget"
else
  fail "the page is $total bytes on disk, more than $budget"
fi
exit $failed
