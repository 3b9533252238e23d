#!/bin/sh
# second_configure_test.sh SOURCE CMAKE OPTION...
# Configures SOURCE in a scratch build tree with the options, builds the picture
# generator (whose objects include FreeType's and libpng's headers, as the
# scene's do), configures again and checks that the second configure rewrote no
# file the build reads and that the build then has nothing to do.
set -eu
source=$1
cmake=$2
shift 2
work=$(mktemp -d -t morvel-configure.XXXXXX)
trap 'rm -rf "$work"' EXIT
build=$work/build

"$cmake" -S "$source" -B "$build" "$@" >"$work/first.log" 2>&1 || { cat "$work/first.log"; exit 1; }
"$cmake" --build "$build" --target picgen -j2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
touch "$work/stamp"
"$cmake" -S "$source" -B "$build" >"$work/second.log" 2>&1 || { cat "$work/second.log"; exit 1; }

# What the compile and link steps read: each target's flags, rules and link
# line, and whatever the configure writes outside CMake's own directories
# (generated headers and scripts) but for CMake's and CTest's bookkeeping, which
# every configure writes again.
failed=0
rewritten=$(cd "$build" && find . -type f -newer "$work/stamp" \
  \( -name flags.make -o -name build.make -o -name link.txt -o -name '*.rsp' -o ! -path '*/CMakeFiles/*' \) \
  ! -name CMakeCache.txt ! -name Makefile ! -name cmake_install.cmake ! -name CTestTestfile.cmake \
  ! -name compile_commands.json | sort)
if [ -n "$rewritten" ]; then
  echo "second_configure_test: the second configure rewrote:" >&2
  echo "$rewritten" >&2
  for made in $(echo "$rewritten" | grep 'flags\.make$' || true); do
    grep -H 'INCLUDES\|FLAGS' "$build/$made" >&2
  done
  failed=1
fi
"$cmake" --build "$build" --target picgen -j2 >"$work/again.log" 2>&1 || { cat "$work/again.log"; exit 1; }
if grep -E 'Building|Linking' "$work/again.log" >&2; then
  echo "second_configure_test: after the second configure the build did the work above again" >&2
  failed=1
fi
[ "$failed" -eq 0 ] && echo "second_configure_test: the second configure left the build with nothing to do"
exit "$failed"
