#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/) and runs them inside the headless
# harness, then prints one table. Every figure is set against a floor measured in
# the same run on the same machine and GL: bare library calls doing the same work.
#
#   scripts/run-bench.sh            (takes a few minutes)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-bench

scripts/deps.sh test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target nalvo-rumo-mrvel bench-startup bench-frame bench-loop bench-launch >/dev/null

results=$(mktemp -t morvel-bench.XXXXXX)
trap 'rm -f "$results"' EXIT
run_seconds=8

# One harness per screen size. Start-up is measured three times each way,
# alternating, and the median is kept; the frame benchmark keeps its best round
# and its median run. The sustained rate runs twice each way, alternating, and
# keeps each loop's better run: other work on a shared machine only slows it.
cd "$build"
echo "bench: start-up, frame cost and sustained rate at 1920x1080" >&2
scripts_dir=$root/scripts
"$scripts_dir/harness.sh" --screen 1920x1080x24 bash -c '
  for i in 1 2 3; do
    bench/bench-startup ours pulse | grep "^BENCH"
    bench/bench-startup floor pulse | grep "^BENCH"
    bench/bench-launch demo 0.5 ./nalvo-rumo-mrvel --device pulse | grep "^BENCH " | sed "s/^BENCH demo\./BENCH launch./"
  done
  for i in 1 2; do
    bench/bench-frame pulse | grep "^BENCH"
    bench/bench-launch spin.1920x1080 '"$run_seconds"' ./nalvo-rumo-mrvel --device pulse | grep "^BENCH"
    bench/bench-launch wait.1920x1080 '"$run_seconds"' bench/bench-loop --device pulse | grep "^BENCH"
  done
' >>"$results"
echo "bench: frame cost and sustained rate at 1280x720" >&2
"$scripts_dir/harness.sh" --screen 1280x720x24 bash -c '
  for i in 1 2; do
    bench/bench-frame pulse | grep "^BENCH"
    bench/bench-launch spin.1280x720 '"$run_seconds"' ./nalvo-rumo-mrvel --device pulse | grep "^BENCH"
    bench/bench-launch wait.1280x720 '"$run_seconds"' bench/bench-loop --device pulse | grep "^BENCH"
  done
' >>"$results"

awk -v cores="$(nproc)" -v renderer="llvmpipe" '
function median(key,   n, i, j, t, a) {
  n = split(vals[key], a, " ")
  if (n == 0) return -1
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
  return a[int((n + 1) / 2)]
}
function row(name, value, floor, unit, target, higher,   ratio, verdict) {
  ratio = floor > 0 ? value / floor : -1
  if (target == "") verdict = "-"
  else if (ratio < 0) verdict = "FAIL"
  else verdict = (higher ? ratio >= target : ratio <= target) ? "pass" : "FAIL"
  if (verdict == "FAIL") failed++
  printf "| %-46s | %10.1f %-3s | %10.1f %-3s | %6s | %-7s | %-4s |\n", name, value, unit, floor, unit,
    ratio < 0 ? "-" : sprintf("%.2f", ratio), target == "" ? "-" : (higher ? ">= " : "<= ") target, verdict
}
# The rate the loop can reach when each frame costs ms milliseconds (16 ms pacing).
function allowed(ms) { return ms < 16 ? 62.5 : 1000.0 / ms }
function rate(name, key, floorMs,   n, i, a, sum, mn, ok, target, v, verdict) {
  n = split(lists[key], a, " ")
  sum = 0; mn = 1e9; ok = 1
  for (i = 2; i <= n; i++) { sum += a[i]; if (a[i] < mn) mn = a[i]; if (a[i] != 62 && a[i] != 63) ok = 0 }
  if (n < 2) { printf "| %-46s | %-14s | %-14s | %6s | %-7s | FAIL |\n", name, "no reports", "", "", ""; failed++; return }
  if (floorMs <= 0) {
    printf "| %-46s | %5d..%-3d fps | %-14s | %6s | %-7s | FAIL |\n", name, mn, sum / (n - 1) + 0.5, "no floor", "", ""
    failed++
    return
  }
  if (floorMs < 12) {
    verdict = ok ? "pass" : "FAIL"
    printf "| %-46s | %5d..%-3d fps | %10.1f fps | %6s | %-7s | %-4s |\n", name, mn, sum / (n - 1) + 0.5, 62.5, "-", "62/63", verdict
  } else {
    v = sum / (n - 1) / allowed(floorMs)
    verdict = v >= 0.9 ? "pass" : "FAIL"
    printf "| %-46s | %5d..%-3d fps | %10.1f fps | %6.2f | %-7s | %-4s |\n", name, mn, sum / (n - 1) + 0.5, allowed(floorMs), v, ">= 0.9", verdict
  }
  if (verdict == "FAIL") failed++
}
$1 == "BENCH" { vals[$2] = vals[$2] " " $3 }
# Of several runs of one loop, the one with the best mean report after the first.
function mean(list,   n, i, a, sum) {
  n = split(list, a, " ")
  if (n < 2) return -1
  for (i = 2; i <= n; i++) sum += a[i]
  return sum / (n - 1)
}
$1 == "BENCHLIST" { k = $2; $1 = ""; $2 = ""; if (!(k in lists) || mean($0) > mean(lists[k])) lists[k] = $0 }
END {
  printf "| %-46s | %-14s | %-14s | %6s | %-7s | %-4s |\n", "measure (" cores " cores, " renderer ")", "value", "floor", "ratio", "target", ""
  printf "|%s|%s|%s|%s|%s|%s|\n", "------------------------------------------------", "----------------", "----------------", "--------", "---------", "------"
  row("start-up: display and GL context", median("ours.display"), median("floor.display"), "ms")
  row("start-up: reading the resources (enumeration)", median("ours.enumerate"), 0, "ms")
  row("start-up: font atlas rasterised and uploaded", median("ours.font"), median("floor.font"), "ms")
  row("start-up: song loaded", median("ours.song"), median("floor.song"), "ms")
  row("start-up: device opened", median("ours.device"), median("floor.device"), "ms")
  row("start-up: pictures decoded and uploaded", median("ours.pictures"), median("floor.pictures"), "ms")
  row("start-up: whole, in process", median("ours.total"), median("floor.total"), "ms", 1.3)
  row("start-up: exec to \"Mapped Window\", real demo", median("launch.mapped_ms"), median("floor.total"), "ms", 1.3)
  row("frame 1920x1080: RenderFrame, six layers", median("frame.1920x1080.ours_ms"), median("frame.1920x1080.floor_ms"), "ms", 1.15)
  row("frame 1280x720: RenderFrame, six layers", median("frame.1280x720.ours_ms"), median("frame.1280x720.floor_ms"), "ms", 1.15)
  rate("rate 1280x720, demo loop (spins)", "spin.1280x720.fps", median("frame.1280x720.floor_ms"))
  rate("rate 1280x720, bench loop (waits)", "wait.1280x720.fps", median("frame.1280x720.floor_ms"))
  rate("rate 1920x1080, demo loop (spins)", "spin.1920x1080.fps", median("frame.1920x1080.floor_ms"))
  rate("rate 1920x1080, bench loop (waits)", "wait.1920x1080.fps", median("frame.1920x1080.floor_ms"))
  row("peak memory after start-up (VmHWM)", median("launch.hwm_startup_kb") / 1024, median("floor.hwm_kb") / 1024, "MiB", 1.1)
  row("  the same, set against the bytes kept", median("launch.hwm_startup_kb") / 1024, median("design_kb") / 1024, "MiB")
  if (failed) printf "%d target(s) missed\n", failed
  else print "all targets met"
}' "$results"
