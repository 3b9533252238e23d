#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/) and runs them inside the headless
# harness, then prints one table. Every ratio is set against a floor measured in
# the same run on the same machine and GL (the table's notes say which). Ends
# non-zero when a stage fails or a target is missed.
#
#   scripts/run-bench.sh            (takes about half an hour)
#   scripts/run-bench.sh STAGE      only the stages whose names hold STAGE (grep's
#                                   basic expression), and only their rows
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-bench
scripts_dir=$root/scripts

scripts/deps.sh test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target nalvo-rumo-mrvel bench-startup bench-frame bench-loop bench-launch bench-window \
  bench-rest bench-swaptimes bench-intervals nalvo-rumo-mrvel-capture >/dev/null

# Every measure of the run, one line each, kept beside the build for a closer look
# (the frame-rate reports of every run are on the BENCHLIST lines).
results=$build/bench-results.txt
: >"$results"
run_seconds=8
failed_stages=""
only=${1:-}

# Runs one stage inside a harness of the given screen size, its result lines
# appended to the results. A stage that fails is named, and the run goes on to
# print what it has; the script then ends non-zero.
stage() {
  local name=$1 screen=$2 body=$3
  if [ -n "$only" ] && ! grep -q -e "$only" <<<"$name"; then
    return 0
  fi
  echo "bench: $name" >&2
  if ! "$scripts_dir/harness.sh" --screen "$screen" bash -c "set -euo pipefail; $body" >>"$results"; then
    echo "bench: stage failed: $name" >&2
    failed_stages="$failed_stages [$name]"
  fi
}

cd "$build"
# Start-up and memory: the real demo from exec to its "Mapped Window" line and
# the bare window-and-context program, alternating, three times each; the phases
# of the demo's own start-up code timed in one process, three times.
stage "start-up and memory at 1920x1080" 1920x1080x24 '
  bench/bench-window --renderer
  for i in 1 2 3; do
    bench/bench-launch bare 0.3 bench/bench-window | grep "^BENCH "
    bench/bench-launch demo 0.5 ./nalvo-rumo-mrvel --device pulse | grep "^BENCH " | sed "s/^BENCH demo\./BENCH launch./"
    bench/bench-startup pulse | grep "^BENCH"
  done'
# Frame cost and sustained rate at three screen sizes, three runs of each,
# alternating: the frame benchmark (the demo's frame and the two bare loops'
# frames, each its best round), the real demo's reports, the bare whole-quad
# loop's reports.
for screen in 1280x720 1920x1080 3840x2160; do
  stage "frame cost and sustained rate at $screen" "${screen}x24" '
    for i in 1 2 3; do
      bench/bench-frame pulse | grep "^BENCH"
      bench/bench-launch spin.'"$screen"' '"$run_seconds"' ./nalvo-rumo-mrvel --device pulse | grep "^BENCH"
      bench/bench-launch whole.'"$screen"' '"$run_seconds"' bench/bench-loop whole | grep "^BENCH"
    done'
done

# What the demo costs between frames, at two window sizes: processor time a second
# of the whole process and of its main thread, and the main thread's voluntary
# context switches a second, over 10 s after a 4 s settle, against the bare loop
# that draws one textured quad a frame and sleeps until the next (bench-rest);
# three runs of each, alternating. At 1280x720 the intervals between buffer swaps
# of 20 s, of each, noted by a preloaded library (bench-swaptimes).
for screen in 640x360 1280x720; do
  stage "rest between frames at $screen" "${screen}x24" '
    for i in 1 2 3; do
      bench/bench-launch --threads 4 rest.'"$screen"' 14 ./nalvo-rumo-mrvel --device pulse | grep "^BENCH"
      bench/bench-launch --threads 4 sleep.'"$screen"' 14 bench/bench-rest | grep "^BENCH"
    done'
done
stage "frame intervals at 1280x720" 1280x720x24 '
  for kind in demo sleep; do
    program="./nalvo-rumo-mrvel --device pulse"; [ $kind = sleep ] && program=bench/bench-rest
    MORVEL_SWAP_TIMES=bench-swaps.$kind LD_PRELOAD=$PWD/bench/libbench-swaptimes.so \
      bench/bench-launch intervals.$kind 24 $program | grep "^BENCH"
    bench/bench-intervals intervals.$kind bench-swaps.$kind 3 20
    rm -f bench-swaps.$kind
  done'

# The capture's rate at 1280x720, of each kind: frames drawn, read back and
# encoded a second, from the time a capture of 6 s takes beyond one of 1 s (so
# loading the assets is left out), three times each, alternating.
stage "capture rate at 1280x720" 1280x720x24 '
  capture() {
    local start
    start=$(date +%s%N)
    DISPLAY= ./nalvo-rumo-mrvel-capture --size 1280x720 --fps 60 --seconds "$1" "$2" >/dev/null 2>&1 || exit 1
    echo $(( $(date +%s%N) - start ))
  }
  for i in 1 2 3; do
    for kind in mp4 mkv; do
      short=$(capture 1 "bench-capture.$kind")
      long=$(capture 6 "bench-capture.$kind")
      awk -v k="$kind" -v ns=$(( long - short )) "BEGIN { printf \"BENCH capture.1280x720.%s.fps %.2f\\n\", k, 300e9 / ns }"
      rm -f "bench-capture.$kind"
    done
  done'

# Parts and joins at 1280x720, of each kind, three times each, alternating: 10 s of
# the run captured whole; the same range as two parts run side by side, each a
# capture of its own; the join of those two parts.
stage "parts and joins at 1280x720" 1280x720x24 '
  timed() {
    local start
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || exit 1
    echo $(( ($(date +%s%N) - start) / 1000000 ))
  }
  sideBySide() {
    DISPLAY= ./nalvo-rumo-mrvel-capture "${range[@]}" --part 1/2 "bench-part-1.$1" & first=$!
    DISPLAY= ./nalvo-rumo-mrvel-capture "${range[@]}" --part 2/2 "bench-part-2.$1" & second=$!
    wait $first && wait $second
  }
  range=(--size 1280x720 --fps 60 --from 30 --seconds 10)
  for i in 1 2 3; do
    for kind in mkv mp4; do
      echo "BENCH farm.1280x720.$kind.whole_ms $(timed env DISPLAY= ./nalvo-rumo-mrvel-capture "${range[@]}" "bench-whole.$kind")"
      echo "BENCH farm.1280x720.$kind.parts_ms $(timed sideBySide "$kind")"
      echo "BENCH farm.1280x720.$kind.join_ms $(timed ./nalvo-rumo-mrvel-capture --join "bench-joined.$kind" \
        "bench-part-1.$kind" "bench-part-2.$kind")"
      rm -f "bench-whole.$kind" "bench-part-1.$kind" "bench-part-2.$kind" "bench-joined.$kind"
    done
  done'

# The capture on every core, of each kind, three times each, alternating: 10 s of
# the run from 30 s at 1920x1080 and 60 fps on one worker (its processor time is
# the work; spread over the cores the process may use, the machine's limit) and
# on the default workers; then both pinned to the last two of those cores. Last,
# once of each kind, the peak memory at 3840x2160 with every worker busy (30 s at
# 10 fps: 15 segments).
stage "capture on every core at 1920x1080" 1920x1080x24 '
  measure() {
    local key=$1 wall user sys kb
    shift
    /usr/bin/time -o bench-time.txt -f "%e %U %S %M" env DISPLAY= "$@" >/dev/null 2>&1 || exit 1
    read -r wall user sys kb <bench-time.txt
    awk -v k="$key" -v w="$wall" -v u="$user" -v s="$sys" -v m="$kb" \
      "BEGIN { printf \"BENCH %s.wall_ms %.0f\\nBENCH %s.cpu_ms %.0f\\nBENCH %s.peak_kb %d\\n\", k, w * 1000, k, (u + s) * 1000, k, m }"
  }
  # The peak of the proportional set sizes of the capture and its workers added
  # up, sampled every 0.1 s: the workers are processes, and the largest resident
  # set of any one of them, which time reports, is not what the capture holds.
  sampled() {
    local key=$1 pid top=0 sum state
    shift
    env DISPLAY= "$@" >/dev/null 2>&1 & pid=$!
    while state=$(awk "{ print \$3 }" /proc/$pid/stat 2>/dev/null) && [ "$state" != Z ]; do
      sum=$(for p in $pid $(pgrep -P $pid); do cat /proc/$p/smaps_rollup 2>/dev/null || true; done | awk "/^Pss:/ { s += \$2 } END { print s + 0 }")
      [ "$sum" -gt "$top" ] && top=$sum
      sleep 0.1
    done
    wait $pid || exit 1
    echo "BENCH $key.peak_kb $top"
  }
  two=$(taskset -pc $$ | sed "s/.*: //" | tr "," "\\n" | while IFS=- read -r a b; do seq "$a" "${b:-$a}"; done | tail -2 | paste -sd,)
  range=(--size 1920x1080 --fps 60 --from 30 --seconds 10)
  for i in 1 2 3; do
    for kind in mp4 mkv; do
      measure "jobs.$kind.one" ./nalvo-rumo-mrvel-capture "${range[@]}" --jobs 1 "bench-jobs.$kind"
      measure "jobs.$kind.all" ./nalvo-rumo-mrvel-capture "${range[@]}" "bench-jobs.$kind"
      measure "jobs.$kind.two_one" taskset -c "$two" ./nalvo-rumo-mrvel-capture "${range[@]}" --jobs 1 "bench-jobs.$kind"
      measure "jobs.$kind.two_all" taskset -c "$two" ./nalvo-rumo-mrvel-capture "${range[@]}" "bench-jobs.$kind"
      rm -f "bench-jobs.$kind" bench-time.txt
    done
  done
  for kind in mp4 mkv; do
    sampled "jobs.$kind.4k" ./nalvo-rumo-mrvel-capture --size 3840x2160 --fps 10 --from 30 --seconds 30 "bench-jobs.$kind"
    rm -f "bench-jobs.$kind" bench-time.txt
  done'

status=0
awk -v cores="$(nproc)" -v stages="$failed_stages" -v only="$only" '
# The median of a key that was measured at least three times (-1 otherwise: the
# row then fails rather than show a figure that is no median).
function median(key,   n, i, j, t, a) {
  n = split(vals[key], a, " ")
  if (n < 3) { short[key] = n; return -1 }
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
  return a[int((n + 1) / 2)]
}
function row(name, value, floor, unit, target, higher, digits,   ratio, verdict, f) {
  if (skipped(value, floor)) return
  ratio = (floor > 0 && value >= 0) ? value / floor : -1
  if (target == "") verdict = "-"
  else if (ratio < 0) verdict = "FAIL"
  else verdict = (higher ? ratio >= target : ratio <= target) ? "pass" : "FAIL"
  if (verdict == "FAIL") failed++
  f = "%." (digits == "" ? 1 : digits) "f"
  printf "| %-58s | %10s %-3s | %10s %-3s | %6s | %-7s | %-4s |\n", name,
    value < 0 ? "-" : sprintf(f, value), unit, floor == "" ? "" : (floor < 0 ? "-" : sprintf(f, floor)),
    floor == "" ? "" : unit, ratio < 0 ? "-" : sprintf("%.2f", ratio),
    target == "" ? "-" : (higher ? ">= " : "<= ") target, verdict
}
# A measure with a limit of its own, not a ratio: met when the value is at most
# the limit. The floor and the ratio are shown for scale.
function limitRow(name, value, floor, unit, limit,   ratio, verdict) {
  if (skipped(value, floor)) return
  ratio = (floor > 0 && value >= 0) ? value / floor : -1
  verdict = (value >= 0 && value <= limit) ? "pass" : "FAIL"
  if (verdict == "FAIL") failed++
  printf "| %-58s | %10s %-3s | %10s %-3s | %6s | %-7s | %-4s |\n", name,
    value < 0 ? "-" : sprintf("%.3f", value), unit, floor < 0 ? "-" : sprintf("%.3f", floor), unit,
    ratio < 0 ? "-" : sprintf("%.2f", ratio), "<= " limit, verdict
}
# With only some stages run, a row without its measure or its floor is of a
# stage left out.
function skipped(value, floor) { return only != "" && (value < 0 || floor + 0 < 0) }
# The machine'"'"'s limit for work of cpuMs processor milliseconds: spread over every core.
function limit(cpuMs) { return cpuMs > 0 ? cpuMs / cores : -1 }
# Mebibytes from kibibytes (-1 without a measure).
function kib(kb) { return kb > 0 ? kb / 1024 : -1 }
# The one value of a key measured once (-1 without it).
function once(key,   a) { return split(vals[key], a, " ") >= 1 ? a[1] : -1 }
# Frames per second from milliseconds per frame (-1 without a measure).
function perSecond(ms) { return ms > 0 ? 1000 / ms : -1 }
# The mean of the reports of one run after the first (-1 without one).
function mean(list,   n, i, a, sum) {
  n = split(list, a, " ")
  if (n < 2) return -1
  for (i = 2; i <= n; i++) sum += a[i]
  return sum / (n - 1)
}
# The median over the runs of a loop of the mean rate of each (-1 with fewer than
# three runs: the row then fails).
function rateMedian(key,   n, i, j, t, m) {
  n = runs[key]
  if (n < 3) { short[key] = n; return -1 }
  for (i = 1; i <= n; i++) m[i] = mean(lists[key, i])
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (m[j] < m[i]) { t = m[i]; m[i] = m[j]; m[j] = t }
  return m[int((n + 1) / 2)]
}
# True when every report after the first of every run of a loop (at least three
# runs) is 62 or 63: the loop ran at the cap of the demo, 62.5 frames per second.
# Sets capLow and capHigh to the lowest and highest of those reports.
function atCap(key,   n, r, i, a, k, ok) {
  n = runs[key]; ok = n >= 3; capLow = 1e9; capHigh = 0
  for (r = 1; r <= n; r++) {
    k = split(lists[key, r], a, " ")
    if (k < 2) ok = 0
    for (i = 2; i <= k; i++) {
      if (a[i] < capLow) capLow = a[i]
      if (a[i] > capHigh) capHigh = a[i]
      if (a[i] != 62 && a[i] != 63) ok = 0
    }
  }
  return ok
}
# Every report after the first of every run is 62 or 63.
function steady(name, key,   ok, verdict) {
  if (only != "" && runs[key] + 0 == 0) return
  ok = atCap(key)
  verdict = ok ? "pass" : "FAIL"
  if (!ok) failed++
  printf "| %-58s | %6s..%-3s fps | %-14s | %6s | %-7s | %-4s |\n", name, capLow == 1e9 ? "-" : capLow, capHigh,
    (runs[key] + 0) " runs", "-", "62/63", verdict
}
# The rate of the demo against that of a floor: met at the target ratio, or with
# the demo at its cap: it never draws more than 62.5 frames a second, so a median
# rate of 62 or more (the reports count whole frames: 62 or 63) is as fast as its
# pacing allows, however cheap the frame.
function rateRow(name, key, floorKey, target,   value, floor, ratio, capped, verdict) {
  if (only != "" && runs[key] + 0 == 0) return
  value = rateMedian(key); floor = rateMedian(floorKey)
  ratio = (floor > 0 && value >= 0) ? value / floor : -1
  capped = value >= 62
  verdict = (ratio >= target || (ratio >= 0 && capped)) ? "pass" : "FAIL"
  if (verdict == "FAIL") failed++
  printf "| %-58s | %10s %-3s | %10s %-3s | %6s | %-7s | %-4s |\n", name,
    value < 0 ? "-" : sprintf("%.1f", value), "fps", floor < 0 ? "-" : sprintf("%.1f", floor), "fps",
    ratio < 0 ? "-" : sprintf("%.2f", ratio), ">= " target "*", verdict (capped ? " (at cap)" : "")
}
$1 == "BENCH" { vals[$2] = vals[$2] " " $3 }
$1 == "BENCHINFO" && $2 == "renderer" { $1 = ""; $2 = ""; sub(/^ +/, ""); renderer = $0 }
# Every run of a loop: its reports, in order.
$1 == "BENCHLIST" { k = $2; $1 = ""; $2 = ""; lists[k, ++runs[k]] = $0 }
END {
  printf "GL renderer: %s; %d cores\n\n", renderer != "" ? renderer : only != "" ? "not asked (only some stages ran)" : "unknown (bench-window did not report it)", cores
  printf "| %-58s | %-14s | %-14s | %6s | %-7s | %-4s |\n", "measure (median of 3 runs unless said)", "value", "floor", "ratio", "target", ""
  printf "|%s|%s|%s|%s|%s|%s|\n", "------------------------------------------------------------", "----------------", "----------------", "--------", "---------", "------"
  row("start-up: exec to \"Mapped Window\", demo vs bare program", median("launch.mapped_ms"), median("bare.mapped_ms"), "ms", 4)
  row("  phase: display and GL context (in process)", median("ours.display"), "", "ms")
  row("  phase: font atlas rasterised and uploaded", median("ours.font"), "", "ms")
  row("  phase: song loaded", median("ours.song"), "", "ms")
  row("  phase: sound device opened", median("ours.device"), "", "ms")
  row("  phase: five pictures read and uploaded", median("ours.pictures"), "", "ms")
  row("  phase: whole start-up, in process", median("ours.total"), "", "ms")
  row("peak resident memory once mapped, demo vs bytes kept", median("launch.hwm_startup_kb") / 1024, median("design_kb") / 1024, "MiB", 1.3)
  row("  the bare program'"'"'s own peak, for scale", median("bare.hwm_startup_kb") / 1024, "", "MiB")
  row("frame 1280x720: demo vs bare cut quads", median("frame.1280x720.ours_ms"), median("frame.1280x720.cut_ms"), "ms", 1.1)
  row("frame 1920x1080: demo vs bare cut quads", median("frame.1920x1080.ours_ms"), median("frame.1920x1080.cut_ms"), "ms", 1.1)
  row("frame 3840x2160: demo vs bare cut quads", median("frame.3840x2160.ours_ms"), median("frame.3840x2160.cut_ms"), "ms", 1.1)
  row("  the same, vs bare whole quads, 1280x720", median("frame.1280x720.ours_ms"), median("frame.1280x720.whole_ms"), "ms")
  row("  the same, vs bare whole quads, 1920x1080", median("frame.1920x1080.ours_ms"), median("frame.1920x1080.whole_ms"), "ms")
  row("  the same, vs bare whole quads, 3840x2160", median("frame.3840x2160.ours_ms"), median("frame.3840x2160.whole_ms"), "ms")
  row("unpaced rate 1920x1080: demo vs bare whole quads", perSecond(median("frame.1920x1080.ours_ms")), perSecond(median("frame.1920x1080.whole_ms")), "fps", 1.5, 1)
  row("unpaced rate 3840x2160: demo vs bare whole quads", perSecond(median("frame.3840x2160.ours_ms")), perSecond(median("frame.3840x2160.whole_ms")), "fps", 1.5, 1)
  steady("rate 1280x720: demo, every report after the first", "spin.1280x720.fps")
  rateRow("rate 1920x1080: demo vs bare whole-quad loop", "spin.1920x1080.fps", "whole.1920x1080.fps", 1.5)
  rateRow("rate 3840x2160: demo vs bare whole-quad loop", "spin.3840x2160.fps", "whole.3840x2160.fps", 1.5)
  row("  the same at 1280x720, for scale", rateMedian("spin.1280x720.fps"), rateMedian("whole.1280x720.fps"), "fps")
  # The main thread'"'"'s limit is a share of a core, not a ratio: resting costs next to nothing.
  limitRow("CPU 640x360: demo main thread vs bare sleeping loop'"'"'s", median("rest.640x360.cpu_main"), median("sleep.640x360.cpu_main"), "cpu", 0.05)
  limitRow("CPU 1280x720: demo main thread vs bare sleeping loop'"'"'s", median("rest.1280x720.cpu_main"), median("sleep.1280x720.cpu_main"), "cpu", 0.05)
  row("CPU 640x360: demo whole process vs bare sleeping loop", median("rest.640x360.cpu_whole"), median("sleep.640x360.cpu_whole"), "cpu", 3, 0, 3)
  row("CPU 1280x720: demo whole process vs bare sleeping loop", median("rest.1280x720.cpu_whole"), median("sleep.1280x720.cpu_whole"), "cpu", "", 0, 3)
  row("  main thread voluntary switches/s 640x360, vs bare loop", median("rest.640x360.vcs_main"), median("sleep.640x360.vcs_main"), "/s")
  row("  main thread voluntary switches/s 1280x720, vs bare loop", median("rest.1280x720.vcs_main"), median("sleep.1280x720.vcs_main"), "/s")
  steady("rate 640x360 resting: demo, every report after the first", "rest.640x360.fps")
  steady("rate 1280x720 resting: demo, every report after the first", "rest.1280x720.fps")
  row("frame interval 1280x720, median of 20 s: demo vs bare loop", once("intervals.demo.p50_ms"), once("intervals.sleep.p50_ms"), "ms", "", 0, 2)
  row("frame interval 1280x720, 99th pct.: demo vs bare loop", once("intervals.demo.p99_ms"), once("intervals.sleep.p99_ms"), "ms", "", 0, 2)
  row("frame interval 1280x720, largest: demo vs bare loop", once("intervals.demo.max_ms"), once("intervals.sleep.max_ms"), "ms", "", 0, 2)
  row("capture 1280x720 .mp4: frames a second vs demo unpaced", median("capture.1280x720.mp4.fps"), perSecond(median("frame.1280x720.ours_ms")), "fps")
  row("capture 1280x720 .mkv: frames a second vs demo unpaced", median("capture.1280x720.mkv.fps"), perSecond(median("frame.1280x720.ours_ms")), "fps")
  row("join of 2 parts 1280x720 .mkv vs capturing the range whole", median("farm.1280x720.mkv.join_ms"), median("farm.1280x720.mkv.whole_ms"), "ms", 0.05, 0, 0)
  row("join of 2 parts 1280x720 .mp4 vs capturing the range whole", median("farm.1280x720.mp4.join_ms"), median("farm.1280x720.mp4.whole_ms"), "ms", "", 0, 0)
  row("2 parts side by side 1280x720 .mkv vs the range whole", median("farm.1280x720.mkv.parts_ms"), median("farm.1280x720.mkv.whole_ms"), "ms", "", 0, 0)
  row("2 parts side by side 1280x720 .mp4 vs the range whole", median("farm.1280x720.mp4.parts_ms"), median("farm.1280x720.mp4.whole_ms"), "ms", "", 0, 0)
  row("capture 1920x1080 .mp4 on every core vs the machine'"'"'s limit", median("jobs.mp4.all.wall_ms"), limit(median("jobs.mp4.one.cpu_ms")), "ms", 1.25, 0, 0)
  row("capture 1920x1080 .mkv on every core vs the machine'"'"'s limit", median("jobs.mkv.all.wall_ms"), limit(median("jobs.mkv.one.cpu_ms")), "ms", 1.25, 0, 0)
  row("  the same .mp4 on one worker, for scale", median("jobs.mp4.one.wall_ms"), limit(median("jobs.mp4.one.cpu_ms")), "ms", "", 0, 0)
  row("  the same .mkv on one worker, for scale", median("jobs.mkv.one.wall_ms"), limit(median("jobs.mkv.one.cpu_ms")), "ms", "", 0, 0)
  row("capture 1920x1080 .mp4 on 2 cores vs one worker on them", median("jobs.mp4.two_all.wall_ms"), median("jobs.mp4.two_one.wall_ms"), "ms", 1.05, 0, 0)
  row("capture 1920x1080 .mkv on 2 cores vs one worker on them", median("jobs.mkv.two_all.wall_ms"), median("jobs.mkv.two_one.wall_ms"), "ms", 1.05, 0, 0)
  row("peak memory 3840x2160 .mp4, every worker busy, vs 8 GiB", kib(once("jobs.mp4.4k.peak_kb")), 8192, "MiB", 1, 0, 0)
  row("peak memory 3840x2160 .mkv, every worker busy, vs 8 GiB", kib(once("jobs.mkv.4k.peak_kb")), 8192, "MiB", 1, 0, 0)
  print ""
  print "start-up ratio: the median time from exec to the \"[uGLX] INFO: Mapped Window\" line of the real demo,"
  print "  divided by the median time from exec to the same line of bench-window, which only opens the display,"
  print "  creates the same GL context and a screen-sized window, makes the context current and maps the window."
  print "memory ratio: the median peak resident set (VmHWM) of the real demo once it printed that line, divided"
  print "  by the bytes the design keeps: every picture'"'"'s pixels, the 8192x8192x4 atlas, the song'"'"'s samples."
  print "frame ratios: the best of 8 rounds of 15 frames of RenderFrame (six layers, swapped, unpaced), divided by"
  print "  that of a bare loop in the same process drawing the same layers from one vertex array, blended over a"
  print "  cleared buffer: either each picture quad cut to its texels with alpha (one texel more each side) and no"
  print "  glyph beyond the screen, or every quad whole."
  print "unpaced rate ratios: the frames per second those best rounds give (1000 / frame ms), demo vs whole quads."
  print "rate ratios: the mean report after the first of the real demo, divided by that of bench-loop whole (the"
  print "  whole-quad frame, paced as the demo: a frame once 16 ms have passed, spinning between); medians of 3 runs."
  print "  * or at the cap: the demo never draws more than 62.5 frames a second, so where 1.5 x the loop'"'"'s rate is"
  print "  above that, a demo whose median rate is 62 fps or more (its reports: 62 or 63) can do no better."
  print "CPU: CPU seconds a second (user and system, from /proc/PID/stat and /proc/PID/task/TID/stat) over"
  print "  10 s after a 4 s settle, of the real demo (song playing) and of bench-rest, a bare loop that draws one"
  print "  window-sized textured quad a frame and sleeps until 16 ms after the frame began; medians of 3 runs each."
  print "  Main thread: the thread whose id is the process'"'"'s. Voluntary switches: voluntary_ctxt_switches of"
  print "  /proc/PID/task/PID/status, how often the main thread went to sleep, a second."
  print "frame intervals: the times between the starts of successive glXSwapBuffers calls, noted by"
  print "  libbench-swaptimes (preloaded), over 20 s from 3 s after the first swap; one run of each program."
  print "capture ratios: the frames a capture at 1280x720 draws, reads back and encodes a second (300 frames: a 6 s"
  print "  capture at 60 fps timed beyond a 1 s one, so loading is left out; H.264 + AAC or FFV1 + FLAC), divided by"
  print "  the demo'"'"'s unpaced rate at 1280x720 (the frame ratio'"'"'s best rounds): encoding should cost little beside drawing."
  print "parts and joins: 10 s of the run from 30 s at 1280x720 and 60 fps (600 frames), wall-clock times of the"
  print "  whole capture of that range, of its two parts (--part 1/2 and 2/2) run side by side, and of --join of"
  print "  those two; the join against the whole capture, and the two parts against it. On one machine the parts"
  print "  share its cores, so side by side they save time only where one capture leaves cores idle."
  print "capture on every core: 10 s of the run from 30 s at 1920x1080 and 60 fps (600 frames, 5 segments), wall-"
  print "  clock time of the capture on its default workers, divided by the machine'"'"'s limit: the processor time"
  print "  (user and system) of the same capture on one worker (--jobs 1), measured in the same run, divided by the"
  print "  cores the process may use (" cores "). On 2 cores: both pinned (taskset) to the last two of those cores,"
  print "  the default workers (two) against one worker, the single pipeline of draw and encode threads."
  print "peak memory: the largest sum of the proportional set sizes of the capture and its worker processes,"
  print "  sampled every 0.1 s, of a capture of 30 s at 10 fps at 3840x2160 (15 segments) on its default workers,"
  print "  against the 8 GiB the number of workers is chosen to stay under."
  for (k in short) if (only == "") { printf "too few runs for a median of %s: %d\n", k, short[k]; failed++ }
  if (stages != "") { printf "stage(s) failed:%s\n", stages; failed++ }
  if (failed) { printf "%d target(s) missed or measure(s) missing\n", failed; exit 1 }
  print "all targets met"
}' "$results" || status=1
exit $status
