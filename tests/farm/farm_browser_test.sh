#!/usr/bin/env bash
# A joined .mp4 in headless Chromium: three parts made by scripts/farm-parallel.sh
# and joined; seek_check.html plays through the first join and seeks past the
# second, and says on the console whether pictures of the right size kept coming
# at the right times. The video is opened as a file, since seeking needs byte
# ranges; media playback stalls under a virtual time budget, so the page runs in
# real time and the test waits for its line.
#
#   farm_browser_test.sh SOURCE_DIR CAPTURE
set -u
source_dir=$1
capture=$2
. "$source_dir/tests/farm/farm_lib.sh"

fps=24
frames=120
parts=3
width=320
height=180
video=$scratch/joined.mp4
HOME=$scratch MORVEL_CAPTURE=$capture "$source_dir/scripts/farm-parallel.sh" --jobs 2 \
  --size "${width}x$height" --fps $fps --seconds "$(awk -v f=$frames -v r=$fps 'BEGIN { print f / r }')" \
  $parts "$video" >"$scratch/farm.log" 2>&1 || { cat "$scratch/farm.log" >&2; fail "making the joined .mp4 failed"; }
# The parts are whole segments of 2 s: of the range's S segments, part K starts
# at segment floor((K - 1) * S / parts).
joins=$(awk -v f=$frames -v n=$parts -v r=$fps 'BEGIN {
  l = 2 * r; s = int((f + l - 1) / l)
  for (k = 2; k <= n; k++) printf "%s%.6f", (k > 2 ? "," : ""), int((k - 1) * s / n) * l / r }')
page="file://$source_dir/tests/farm/seek_check.html?video=file://$video&width=$width&height=$height&fps=$fps&frames=$frames&joins=$joins"

# A browser of its own: a fresh profile and home, nothing fetched from the
# network, no sandbox (the suite runs as root), software drawing.
mkdir -p "$scratch/profile"
start=$EPOCHREALTIME
HOME=$scratch setsid chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --user-data-dir="$scratch/profile" \
  --allow-file-access-from-files --autoplay-policy=no-user-gesture-required --enable-logging=stderr --v=0 \
  "$page" >"$scratch/chromium.log" 2>&1 </dev/null &
browser=$!
# setsid made the browser the leader of a process group of its own: its helpers
# (zygote, renderer, GPU process) go with it.
group_gone() { ! kill -0 -- "-$browser" 2>/dev/null; }
on_exit "kill -- -$browser 2>/dev/null; wait $browser 2>/dev/null; wait_for 10 group_gone"
answered() { grep -q 'MORVEL-CHECK' "$scratch/chromium.log"; }
wait_for 90 answered || { tail -20 "$scratch/chromium.log" >&2; fail "no answer from the page within 90 s"; }
line=$(grep -o 'MORVEL-CHECK [^"]*' "$scratch/chromium.log" | head -1)
echo "$line (after $(since "$start") s)"
case $line in
  "MORVEL-CHECK pass:"*) echo pass ;;
  *) fail "${line#MORVEL-CHECK fail: }" ;;
esac
