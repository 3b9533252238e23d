#!/usr/bin/env bash
# Captures a range of the demo in N parts that GNU parallel runs as jobs, on this
# machine or on others over ssh, then joins them here into OUTPUT: the file that
# one capture of the same range makes (a .mkv byte for byte).
#
#   scripts/farm-parallel.sh [--jobs J] [--hosts FILE] [capture options] N OUTPUT
#
# capture options: --size WxH, --fps N, --from S, --seconds S, given to every part.
# --jobs J: parts at a time on each machine (default: one per core).
# --hosts FILE: run the parts over ssh on the machines that FILE lists, one a line
#   in parallel's --sshloginfile form ([jobs/][user@]host; this machine too, but
#   by a name that ssh reaches, not as ":").
#   Each needs the capture program at the same path (the same version: the join
#   refuses parts of another) and rsync; a machine that does not answer is left
#   out. The parts come back beside OUTPUT and are removed from the machines.
# MORVEL_CAPTURE: the capture program (default nalvo-rumo-mrvel-capture on PATH).
# PARALLEL_SSH: the ssh command parallel uses (default ssh), e.g. with -i KEY.
#
# --help: print this text and end with 0.
#
# Exit status: 0 done; 2 a bad argument; otherwise the failing part's or the
# join's (1 failed, 2 refused).
set -u
usage() {
  echo "usage: $0 [--jobs J] [--hosts FILE] [--size WxH] [--fps N] [--from S] [--seconds S] N OUTPUT" >&2
  exit 2
}
# --help, wherever it stands, answers with the text above on standard output.
for argument in "$@"; do
  if [ "$argument" = --help ]; then
    sed -n '2,/^set -u$/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    exit 0
  fi
done
capture=${MORVEL_CAPTURE:-nalvo-rumo-mrvel-capture}
# A path, not a name on PATH: absolute, since the parts run in other directories.
case $capture in */*) capture=$(realpath "$capture") ;; esac
jobs=100%
hosts=""
while [ $# -gt 2 ]; do
  case $1 in
    --jobs) jobs=$2; shift 2 ;;
    --hosts) hosts=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || usage
n=${*: -2:1}
output=${*: -1}
options=("${@:1:$#-2}")
case $n in '' | *[!0-9]* | 0*) echo "$0: N must be a whole number from 1, not \"$n\"" >&2; usage ;; esac
case $output in *.mkv | *.mp4) ;; *) echo "$0: OUTPUT must end in .mkv or .mp4: $output" >&2; usage ;; esac
if [ -n "$hosts" ]; then
  [ -r "$hosts" ] || { echo "$0: cannot read the host list $hosts" >&2; exit 2; }
  # parallel neither brings back nor keeps what a job on ":" writes in its
  # working directory: its --cleanup removes the part.
  if grep -Eq '^[[:space:]]*([0-9]+/)?:[[:space:]]*$' "$hosts"; then
    echo "$0: $hosts names this machine as \":\"; name it as ssh reaches it (e.g. localhost)" >&2
    exit 2
  fi
fi
ext=${output##*.}
# The parts wait beside OUTPUT, in a directory of this run's own, gone afterwards.
parts=$(mktemp -d "$(dirname "$output")/.$(basename "$output").parts-XXXXXX") || exit 1
trap 'rm -rf "$parts"' EXIT

# One line a part: its number and its file name, in columns, since parallel
# expands columns in --return but not {= =} expressions. Every job reads
# /dev/null: otherwise it shares parallel's own input.
command="$(printf '%q ' "$capture" "${options[@]}")--part {1}/$n {2} </dev/null"
runner=(parallel --colsep '\t' --halt now,fail=1)
if [ -n "$hosts" ]; then
  hosts=$(realpath "$hosts")
  # Each part is written in a directory of this run's own in the home directory
  # of its machine, brought back into this run's directory here and removed
  # there with that directory. (parallel's "--workdir ..." would name one, but
  # breaks --filter-hosts.)
  runner+=(--sshloginfile "$hosts" --filter-hosts --workdir ".morvel-farm-${parts##*-}" --return {2} --cleanup)
  [ "$jobs" = 100% ] || runner+=(--jobs "$jobs")
else
  runner+=(--jobs "$jobs")
fi
for k in $(seq 1 "$n"); do
  printf '%s\tpart-%s.%s\n' "$k" "$k" "$ext"
done | (cd "$parts" && "${runner[@]}" "$command") || exit
"$capture" --join "$output" "$parts"/part-*."$ext"
