# Shared by the job-runner tests (sourced, bash): a scratch directory and a list
# of clean-up steps that run, newest first, however the test ends; failing with
# a line; waiting for a condition; the whole capture that the parts must equal.
# The caller sets capture (the capture program) before capturing.

scratch=$(mktemp -d -t morvel-farm.XXXXXX) || exit 1
cleanups=()
# on_exit 'command': run at the end, before the steps added earlier.
on_exit() { cleanups=("$1" "${cleanups[@]}"); }
run_cleanups() {
  local step
  for step in "${cleanups[@]}"; do
    eval "$step"
  done
  rm -rf "$scratch"
}
trap run_cleanups EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# answers_help script: the script's --help, standing anywhere among other
# arguments, ends with 0 and prints its usage line on standard output alone.
answers_help() {
  local script=$1 name=${1##*/} out status
  out=$("$script" --size 320x180 --help 2 "$scratch/help.mkv" 2>"$scratch/help.err")
  status=$?
  [ "$status" = 0 ] || fail "$name --help ended with $status, not 0"
  grep -qF "scripts/$name [" <<<"$out" || fail "$name --help printed no usage line: $out"
  [ ! -s "$scratch/help.err" ] || fail "$name --help wrote to standard error: $(cat "$scratch/help.err")"
  [ ! -e "$scratch/help.mkv" ] || fail "$name --help captured"
}

# needs_root what: ends the test as skipped (77) when not run as root.
needs_root() {
  [ "$(id -u)" = 0 ] && return 0
  echo "skipped: $1 needs root" >&2
  exit 77
}

# wait_for seconds command...: runs the command every 0.05 s until it succeeds;
# status 1 if it never does within the time.
wait_for() {
  local limit=$1 i
  shift
  for ((i = 0; i < limit * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# same_bytes whole joined: the joined file is byte for byte the whole capture.
same_bytes() {
  [ -s "$2" ] || fail "no joined file $2"
  cmp "$1" "$2" || fail "$2 ($(stat -c %s "$2") bytes) differs from one capture of the range ($(stat -c %s "$1") bytes)"
}

# whole options... output: one capture of the range, the reference.
whole() {
  "$capture" "$@" >"$scratch/whole.log" 2>&1 || { cat "$scratch/whole.log" >&2; fail "the whole capture failed"; }
}

# since start: the seconds from $EPOCHREALTIME's value start to now, to 0.1 s.
since() {
  awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'
}

# free_port: a TCP port that nothing listens on now.
free_port() {
  local p
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 40000))
    [ -z "$(ss -Hltn "sport = :$p")" ] && { echo "$p"; return 0; }
  done
  return 1
}
