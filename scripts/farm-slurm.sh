#!/usr/bin/env bash
# Captures a range of the demo in N parts as a Slurm job array, one task a part,
# and joins them into OUTPUT with a job that runs once every task has succeeded:
# the file that one capture of the same range makes (a .mkv byte for byte).
#
#   scripts/farm-slurm.sh [--wait] [capture options] N OUTPUT
#
# capture options: --size WxH, --fps N, --from S, --seconds S, given to every part.
# --wait: stay until the join has ended, and end with its status; without it the
#   script ends once both jobs are submitted and prints their ids.
# OUTPUT's directory must be one that every node sees (the parts wait there, in
# a directory of this run's own that the join removes once it has succeeded),
# and every node needs the capture program at the same path.
# MORVEL_CAPTURE: the capture program (default nalvo-rumo-mrvel-capture on PATH).
# sbatch's own SBATCH_* variables choose the partition, the time limit, the
# account; each part takes one CPU unless SBATCH_CPUS_PER_TASK says otherwise.
#
# --help: print this text and end with 0.
#
# Exit status: 0 done (or submitted); 2 a bad argument; 1 a job that could not
# be submitted, or, with --wait, a part or the join that failed (their logs stay
# in the parts' directory, which the script names).
set -u
usage() {
  echo "usage: $0 [--wait] [--size WxH] [--fps N] [--from S] [--seconds S] N OUTPUT" >&2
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
# A path, not a name on PATH: absolute, since the jobs run in other directories.
case $capture in */*) capture=$(realpath "$capture") ;; esac
wait=no
if [ "${1:-}" = --wait ]; then
  wait=yes
  shift
fi
[ $# -ge 2 ] || usage
n=${*: -2:1}
output=${*: -1}
options=("${@:1:$#-2}")
case $n in '' | *[!0-9]* | 0*) echo "$0: N must be a whole number from 1, not \"$n\"" >&2; usage ;; esac
case $output in *.mkv | *.mp4) ;; *) echo "$0: OUTPUT must end in .mkv or .mp4: $output" >&2; usage ;; esac
output=$(realpath -m "$output")
ext=${output##*.}
parts=$(mktemp -d "$(dirname "$output")/.$(basename "$output").parts-XXXXXX") || exit 1

# Task K of the array writes part K; every task reads /dev/null, not the job's
# input. The array's tasks start as CPUs come free, on whichever nodes.
task="$(printf '%q ' "$capture" "${options[@]}")--part \$SLURM_ARRAY_TASK_ID/$n part-\$SLURM_ARRAY_TASK_ID.$ext </dev/null"
array=$(sbatch --parsable --job-name=morvel-parts --array="1-$n" --chdir="$parts" \
  --output="$parts/part-%a.log" --wrap="$task") || { rm -rf "$parts"; exit 1; }
array=${array%%;*}
# The join waits for every task to end well; should one fail, Slurm cancels it
# rather than keep it pending for ever.
join="$(printf '%q ' "$capture") --join $(printf '%q' "$output") part-*.$ext </dev/null && cd / && rm -rf $(printf '%q' "$parts")"
joinargs=(--parsable --job-name=morvel-join --dependency="afterok:$array" --kill-on-invalid-dep=yes
  --chdir="$parts" --output="$parts/join.log" --wrap="$join")
if [ "$wait" = no ]; then
  joined=$(sbatch "${joinargs[@]}") || { scancel "$array"; exit 1; }
  echo "parts: job array ${array}; join: job ${joined%%;*}, into $output"
  exit 0
fi
# sbatch --wait ends with 0 for a join that Slurm cancelled, too; the join's
# last step, removing the parts, tells that it ran and succeeded.
sbatch --wait "${joinargs[@]}" >/dev/null && [ ! -d "$parts" ] && exit 0
echo "$0: the parts or the join failed; their logs are in $parts" >&2
exit 1
