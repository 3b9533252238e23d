#!/usr/bin/env bash
# A Slurm job array, end to end, through scripts/farm-slurm.sh: a one-node
# cluster of this run's own (munged as user munge with its own key and socket,
# slurmctld and slurmd on free ports, every file under a scratch directory, found
# through SLURM_CONF), the parts as an array, the join as a job that depends on
# it; the result is the whole capture's bytes. Rows: a range in two parts, the
# script staying until the join has ended (--wait), and in three, the script only
# submitting; then parts that fail, after which the join must never run. Every
# daemon is stopped afterwards, whatever happens.
#
#   farm_slurm_test.sh SOURCE_DIR CAPTURE
set -u
source_dir=$1
capture=$2
. "$source_dir/tests/farm/farm_lib.sh"
answers_help "$source_dir/scripts/farm-slurm.sh"
needs_root "starting munged, slurmctld and slurmd"

options=(--size 320x180 --fps 10 --seconds 4.3)
whole "${options[@]}" "$scratch/whole.mkv"

# munged runs as user munge: it must reach its files through the scratch
# directory, and wants a socket directory that everyone may enter.
chmod 711 "$scratch"
mkdir -m 755 "$scratch/munge"
dd if=/dev/urandom of="$scratch/munge/munge.key" bs=128 count=1 status=none
chmod 400 "$scratch/munge/munge.key"
chown -R munge:munge "$scratch/munge"
socket=$scratch/munge/munge.socket
setpriv --reuid=munge --regid=munge --init-groups /usr/sbin/munged --foreground --socket="$socket" \
  --key-file="$scratch/munge/munge.key" --pid-file="$scratch/munge/munged.pid" \
  --seed-file="$scratch/munge/munged.seed" --log-file="$scratch/munge/munged.log" 2>"$scratch/munge/stderr" &
munged=$!
on_exit "kill $munged 2>/dev/null; wait $munged 2>/dev/null"
wait_for 10 test -S "$socket" || { cat "$scratch/munge/stderr" "$scratch/munge/munged.log" >&2; fail "munged did not start"; }

mkdir -p "$scratch/slurm/state" "$scratch/slurm/spool"
ctld_port=$(free_port) && node_port=$(free_port) || fail "no free port"
export SLURM_CONF=$scratch/slurm/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=morvelfarm
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
StateSaveLocation=$scratch/slurm/state
SlurmdSpoolDir=$scratch/slurm/spool
SlurmctldPidFile=$scratch/slurm/slurmctld.pid
SlurmdPidFile=$scratch/slurm/slurmd.pid
SlurmctldLogFile=$scratch/slurm/slurmctld.log
SlurmdLogFile=$scratch/slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
MpiDefault=none
ReturnToService=2
NodeName=farmnode NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=farm Nodes=farmnode Default=YES MaxTime=INFINITE State=UP
EOF
/usr/sbin/slurmctld -D -i -f "$SLURM_CONF" >"$scratch/slurm/slurmctld.out" 2>&1 &
ctld=$!
on_exit "kill $ctld 2>/dev/null; wait $ctld 2>/dev/null"
/usr/sbin/slurmd -D -N farmnode -f "$SLURM_CONF" >"$scratch/slurm/slurmd.out" 2>&1 &
node=$!
on_exit "kill $node 2>/dev/null; wait $node 2>/dev/null"
no_jobs() { [ -z "$(squeue -h -o %A 2>/dev/null)" ]; }
# A job's slurmstepd outlives slurmd on purpose: jobs still there at the end
# (a test cut short) are cancelled in this cluster, and gone, before it stops.
on_exit "scancel --user=root 2>/dev/null; wait_for 20 no_jobs"
node_idle() { sinfo -h -N -o '%T' 2>/dev/null | grep -qx idle; }
if ! wait_for 20 node_idle; then
  cat "$scratch/slurm/slurmctld.log" "$scratch/slurm/slurmd.log" >&2
  fail "the node did not come up idle: $(sinfo -h -N -o '%N %T %E' 2>&1)"
fi

# row: name, parts (of the same range), how: staying until the join has ended
# (--wait), or only submitting, after which the test waits for the jobs itself.
rows=("two 2 wait" "three 3 submit")
for row in "${rows[@]}"; do
  read -r name parts how <<<"$row"
  wait=()
  [ "$how" = wait ] && wait=(--wait)
  start=$EPOCHREALTIME
  MORVEL_CAPTURE=$capture "$source_dir/scripts/farm-slurm.sh" "${wait[@]}" "${options[@]}" "$parts" "$scratch/$name.mkv" \
    >"$scratch/$name.log" 2>&1 || { cat "$scratch/$name.log" "$scratch"/.$name.mkv.parts-*/*.log >&2; fail "$name: scripts/farm-slurm.sh failed"; }
  if [ "$how" = submit ]; then
    grep -Eq "^parts: job array [0-9]+; join: job [0-9]+, into $scratch/$name.mkv\$" "$scratch/$name.log" ||
      { cat "$scratch/$name.log" >&2; fail "$name: the script does not name both jobs and OUTPUT"; }
    wait_for 120 no_jobs || fail "$name: the jobs did not end within 120 s: $(squeue 2>&1)"
  fi
  echo "$name: an array of $parts parts and the join took $(since "$start") s"
  same_bytes "$scratch/whole.mkv" "$scratch/$name.mkv"
  left=$(find "$scratch" -maxdepth 1 -name ".$name.mkv.parts-*")
  [ -z "$left" ] || fail "$name: the join left the parts' directory $left"
done

# Parts that fail: the join is never run, nothing is written, the script fails
# and names the directory where the parts' logs stay.
start=$EPOCHREALTIME
MORVEL_CAPTURE=$capture "$source_dir/scripts/farm-slurm.sh" --wait --size 320x180 --fps 0 2 "$scratch/bad.mkv" \
  >"$scratch/bad.log" 2>&1
status=$?
echo "bad: failing parts were noticed after $(since "$start") s"
[ "$status" = 1 ] || { cat "$scratch/bad.log" >&2; fail "failing parts ended the script with $status, not 1"; }
[ ! -e "$scratch/bad.mkv" ] || fail "failing parts left $scratch/bad.mkv"
kept=$(find "$scratch" -maxdepth 1 -name '.bad.mkv.parts-*')
grep -q "logs are in $kept" "$scratch/bad.log" || { cat "$scratch/bad.log" >&2; fail "the script does not name $kept"; }
grep -q "bad --fps" "$kept/part-1.log" || fail "part 1's log does not hold the capture's refusal"
[ ! -e "$kept/join.log" ] || { cat "$kept/join.log" >&2; fail "the join ran after failed parts"; }
echo pass
