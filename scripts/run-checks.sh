#!/usr/bin/env bash
# The slow checks that CI runs after the plain test suite:
#   1. the whole test suite built with AddressSanitizer + UndefinedBehaviorSanitizer
#      (any finding fails its test), run under the harness, leaks checked; all but
#      the README check and the job-runner recipes;
#   2. built with ThreadSanitizer and run under the harness: the playback tests,
#      and the controller's display test, where the real main loop runs beside a
#      live playback thread (races inside libpulse that TSan cannot see
#      synchronise: scripts/tsan.supp, each function with its reason);
#   3. the libFuzzer targets, built with clang and run for a bounded time each;
#   4. clang-tidy over src/, tools/, tests/ and fuzz/ (.clang-tidy at the root).
# Each step prints how long it took. Build trees: build-asan, build-tsan,
# build-tidy, build-fuzz (MORVEL_CHECKS_DIR moves them elsewhere).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${MORVEL_CHECKS_DIR:-$root}
jobs=${MORVEL_JOBS:-2}
fuzz_seconds=${MORVEL_FUZZ_SECONDS:-60}
"$root/scripts/deps.sh" test

step() {
  echo "== $1"
  step_start=$(date +%s)
}
done_step() {
  echo "== $1 took $(( $(date +%s) - step_start )) s"
}

# UBSan findings end the process (no recovery) and print a stack.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Every leak fails its test, ours and the system libraries' alike: lsan.supp is
# where a system library's leak would be listed with its reason, and it lists none.
# intercept_tls_get_addr=0: the runtime (GCC 12's) otherwise records each thread's
# blocks of thread-local storage for libraries loaded later (Mesa's driver), and
# for a block that starts 16 bytes into a page it takes the 16 bytes before it
# for a header of an old glibc: it then scans a range such as 0x895 onwards, and
# LeakSanitizer's tracer dies of a segfault at exit ("Tracer caught signal 11"),
# wherever the heap's layout puts a block there. Those blocks are heap memory
# that the thread's vector of blocks points to, so they are still scanned.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0

step "AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite"
cmake -S "$root" -B "$out/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEL_BUILD_TESTS=ON \
  -DMORVEL_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all \
  -DCMAKE_C_FLAGS=-fno-sanitize-recover=all >/dev/null
cmake --build "$out/build-asan" -j"$jobs"
# Left out: the README check, which builds, installs and packages the sources
# again as the README says, with no code of ours built under the sanitizers; and
# the job-runner recipes, whose own code is shell (the join they run is in the
# capture's join test, which runs here). The browser's page is not built here
# (MORVEL_BUILD_WEB stays off): its code runs as WebAssembly in Chromium, where
# no sanitizer of this build reaches, and clang-tidy, which reads this build's
# compile commands, never sees its emscripten-only sources either.
"$root/scripts/harness.sh" ctest --test-dir "$out/build-asan" --output-on-failure --no-tests=error -LE 'readme|farm'
done_step "ASan/UBSan"

step "ThreadSanitizer: the playback tests and the controller's main loop"
tsan_tests=(wav_test alsa_test alsa_device_test controller_display_test)
cmake -S "$root" -B "$out/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEL_BUILD_TESTS=ON \
  -DMORVEL_SANITIZE=thread "-DMORVEL_TEST_AREAS=audio;core" >/dev/null
cmake --build "$out/build-tsan" -j"$jobs" --target "${tsan_tests[@]}"
tsan_pattern="^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
# LP_NUM_THREADS=0: llvmpipe draws on the calling thread instead of its own
# uninstrumented worker threads, whose fences TSan cannot follow; the threads left
# are ours (main loop, playback) and libpulse's.
LP_NUM_THREADS=0 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp \
  "$root/scripts/harness.sh" ctest --test-dir "$out/build-tsan" --output-on-failure --no-tests=error -R "$tsan_pattern"
done_step "TSan"

step "libFuzzer targets, ${fuzz_seconds} s each"
cmake -S "$root" -B "$out/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DMORVEL_BUILD_TESTS=OFF -DMORVEL_BUILD_FUZZ=ON \
  -DMORVEL_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all >/dev/null
cmake --build "$out/build-fuzz" -j"$jobs" --target fuzz_resources fuzz_bmp fuzz_wav fuzz_part
for target in resources bmp wav part; do
  corpus="$out/build-fuzz/fuzz/corpus-$target"
  mkdir -p "$corpus"
  seeds=("$root/fuzz/corpus/$target")
  [ -d "$out/build-fuzz/fuzz/seeds/$target" ] && seeds+=("$out/build-fuzz/fuzz/seeds/$target")
  existing=()
  for s in "${seeds[@]}"; do [ -d "$s" ] && existing+=("$s"); done
  # Findings (crash-*, leak-*, oom-*) are written into the fuzz build tree.
  (cd "$out/build-fuzz/fuzz" && ./fuzz_$target -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
     -malloc_limit_mb=512 -timeout=10 -print_final_stats=1 "$corpus" "${existing[@]}")
done
done_step "fuzzing"

step "clang-tidy"
cmake -S "$root" -B "$out/build-tidy" -DCMAKE_BUILD_TYPE=Release -DMORVEL_BUILD_TESTS=ON >/dev/null
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
# Headers are checked through the sources that include them (HeaderFilterRegex).
"$tidy" -p "$out/build-tidy" -j "$jobs" -quiet "$root/(src|tools|tests)/"
# The fuzz targets are compiled by clang only, in the fuzz tree.
"$tidy" -p "$out/build-fuzz" -j "$jobs" -quiet "$root/fuzz/"
done_step "clang-tidy"
