#!/usr/bin/env bash
# GNU parallel on this machine, end to end, through scripts/farm-parallel.sh
# --jobs 2: the parts run as jobs, two at a time, and the join gives the whole
# capture's bytes. --help ends with 0 and the usage; a bad option (refused by
# the capture), a host list naming this machine as ":" and N = 0 end the script
# with 2 and leave neither OUTPUT nor the parts' directory.
#
#   farm_parallel_test.sh SOURCE_DIR CAPTURE
set -u
source_dir=$1
capture=$2
. "$source_dir/tests/farm/farm_lib.sh"
# parallel keeps its own files under HOME.
export HOME=$scratch MORVEL_CAPTURE=$capture
answers_help "$source_dir/scripts/farm-parallel.sh"

# row: name, parts, capture options (ranges that start and end between the 2 s
# segments the parts are cut at, a later start).
rows=(
  "two 2 --size 320x180 --fps 24 --from 1.5 --seconds 1"
  "three-later 3 --size 320x180 --fps 11 --from 41.8 --seconds 2.3"
)
for row in "${rows[@]}"; do
  read -r name parts options <<<"$row"
  read -ra options <<<"$options"
  whole "${options[@]}" "$scratch/$name-whole.mkv"
  start=$EPOCHREALTIME
  # PARALLEL adds options to parallel's own: a job log of each part's start and length.
  if ! PARALLEL="--joblog $scratch/$name.joblog" "$source_dir/scripts/farm-parallel.sh" --jobs 2 \
    "${options[@]}" "$parts" "$scratch/$name.mkv" >"$scratch/$name.log" 2>&1; then
    cat "$scratch/$name.log" >&2
    fail "$name: scripts/farm-parallel.sh failed"
  fi
  echo "$name: $parts parts, two at a time, and the join took $(since "$start") s"
  same_bytes "$scratch/$name-whole.mkv" "$scratch/$name.mkv"
  # Two parts ran at once: the second started before the first ended
  # (Starttime is the third column, JobRuntime the fourth).
  awk -F'\t' 'NR > 1 { start[NR] = $3; end[NR] = $3 + $4; n = NR }
    END { for (i = 2; i <= n; i++) for (j = 2; j <= n; j++) if (i != j && start[j] >= start[i] && start[j] < end[i]) exit 0
          exit 1 }' "$scratch/$name.joblog" || { cat "$scratch/$name.joblog" >&2; fail "$name: no two parts ran at once"; }
done

# Refusals, with 2, a line saying why and neither OUTPUT nor the parts' directory
# left. row: name, N, the arguments before N (the host list "local" names this
# machine as ":"); says: what the line must hold.
printf '2/:\n' >"$scratch/local"
declare -A says=([bad-option]="bad --fps '0'" [local-host]='names this machine as ":"'
  [no-parts]='N must be a whole number from 1, not "0"')
refusals=(
  "bad-option 2 --jobs 2 --size 320x180 --fps 0"
  "local-host 2 --hosts $scratch/local --size 320x180 --fps 10 --seconds 1"
  "no-parts 0 --size 320x180 --fps 10 --seconds 1"
)
for row in "${refusals[@]}"; do
  read -r name parts arguments <<<"$row"
  read -ra arguments <<<"$arguments"
  PARALLEL="" "$source_dir/scripts/farm-parallel.sh" "${arguments[@]}" "$parts" "$scratch/$name.mkv" \
    >"$scratch/$name.log" 2>&1
  status=$?
  [ "$status" = 2 ] || { cat "$scratch/$name.log" >&2; fail "$name: the script ended with $status, not 2"; }
  grep -qF "${says[$name]}" "$scratch/$name.log" || { cat "$scratch/$name.log" >&2; fail "$name: no line saying ${says[$name]}"; }
  [ ! -e "$scratch/$name.mkv" ] || fail "$name: $scratch/$name.mkv was written"
  left=$(find "$scratch" -maxdepth 1 -name ".$name.mkv.parts-*")
  [ -z "$left" ] || fail "$name: the parts' directory $left stayed"
done
echo pass
