#!/usr/bin/env bash
# Runs a sanitizer build's tests inside the headless harness, and gives tests
# one more run only when LeakSanitizer itself broke down in them.
#
#   scripts/ctest-sanitized.sh BUILD_DIR [ctest arguments...]
#
# At exit, LeakSanitizer stops every thread with ptrace and scans their stacks;
# once in a few hundred runs its tracer dies of a segfault of its own ("Tracer
# caught signal 11" ... "LeakSanitizer has encountered a fatal error") after
# the test itself has passed, and the test fails without any finding. When every
# failed test failed that way, and the output holds no failed assertion and no
# sanitizer report, those tests run once more (leaks checked again); any other
# failure, or a second failure, ends this script non-zero.
set -u
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [ctest arguments...]" >&2
  exit 2
fi
build=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
log=$build/ctest-output.txt

run() {
  "$root/scripts/harness.sh" ctest --test-dir "$build" --output-on-failure --no-tests=error "$@"
}

(set -o pipefail; run "$@" 2>&1 | tee "$log")
status=$?
[ $status -eq 0 ] && exit 0

failed_list=$build/Testing/Temporary/LastTestsFailed.log
failed=0
[ -f "$failed_list" ] && failed=$(grep -c . "$failed_list")
breakdowns=$(grep -c "LeakSanitizer has encountered a fatal error" "$log")
if [ "$failed" -eq 0 ] || [ "$breakdowns" -ne "$failed" ] ||
   grep -qE '^\[  FAILED  \]|ERROR: (AddressSanitizer|LeakSanitizer|ThreadSanitizer):|runtime error:' "$log"; then
  exit $status
fi
echo "== LeakSanitizer's tracer broke down at exit in $failed test(s) that had passed; running them once more"
run --rerun-failed "$@"
