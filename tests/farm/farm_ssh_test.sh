#!/usr/bin/env bash
# GNU parallel over ssh, end to end, through scripts/farm-parallel.sh --hosts: two
# machines made as network namespaces on this one, each with its own sshd (its
# own host key, listening only on its private address inside its namespace), and
# a third namespace for the client, which reaches them over veth pairs with a
# key made here. Rows: both machines up (the parts spread over both); one
# stopped before the run (every part runs on the other). Either way the parts
# come back, leave nothing on the machines, and join into the whole capture's
# bytes. Namespaces, daemons and files go whatever happens.
#
#   farm_ssh_test.sh SOURCE_DIR CAPTURE
set -u
source_dir=$1
capture=$2
. "$source_dir/tests/farm/farm_lib.sh"
needs_root "making network namespaces and starting sshd"

options=(--size 320x180 --fps 10 --from 1.5 --seconds 4.3)
whole "${options[@]}" "$scratch/whole.mkv"

# Names of this run's own, so that runs side by side never meet.
tag=mrf$$
client=$tag-client
names=(a b)
declare -A ns address pid
for h in "${names[@]}"; do ns[$h]=$tag-$h; done
address[a]=10.231.1.2
address[b]=10.231.2.2

if [ ! -d /run/sshd ]; then
  # sshd's privilege separation directory, as its service would make it.
  mkdir -m 755 /run/sshd || fail "cannot make /run/sshd"
  on_exit 'rmdir /run/sshd 2>/dev/null'
fi

# Processes still in a namespace (a session cut short) are ours: end them, then
# the namespace with its veth ends.
drop_namespace() {
  local p
  for p in $(ip netns pids "$1" 2>/dev/null); do kill "$p" 2>/dev/null; done
  ip netns del "$1" 2>/dev/null
}
ip netns add "$client" || fail "cannot make namespace $client"
on_exit "drop_namespace $client"
ip -n "$client" link set lo up

ssh-keygen -q -t ed25519 -N '' -C farm-client -f "$scratch/client_key" || fail "ssh-keygen failed"
cp "$scratch/client_key.pub" "$scratch/authorized_keys"
: >"$scratch/known_hosts"
i=0
for h in "${names[@]}"; do
  i=$((i + 1))
  ip netns add "${ns[$h]}" || fail "cannot make namespace ${ns[$h]}"
  on_exit "drop_namespace ${ns[$h]}"
  ip link add "to$h" netns "$client" type veth peer name eth0 netns "${ns[$h]}" || fail "cannot make a veth pair"
  ip -n "$client" addr add "10.231.$i.1/30" dev "to$h"
  ip -n "$client" link set "to$h" up
  ip -n "${ns[$h]}" addr add "${address[$h]}/30" dev eth0
  ip -n "${ns[$h]}" link set eth0 up
  ip -n "${ns[$h]}" link set lo up

  mkdir -p "$scratch/$h/home"
  ssh-keygen -q -t ed25519 -N '' -C "farm-$h" -f "$scratch/$h/host_key" || fail "ssh-keygen failed"
  echo "${address[$h]} $(cut -d' ' -f1,2 "$scratch/$h/host_key.pub")" >>"$scratch/known_hosts"
  cat >"$scratch/$h/sshd_config" <<EOF
ListenAddress ${address[$h]}
HostKey $scratch/$h/host_key
PidFile none
UsePAM no
StrictModes no
AuthorizedKeysFile $scratch/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AcceptEnv ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
EOF
  # ip netns exec gives sshd a mount namespace of its own too: there its own
  # directory stands in for root's home, so that each machine has one.
  ip netns exec "${ns[$h]}" sh -c 'mount --bind "$1" /root && exec /usr/sbin/sshd -D -e -f "$2"' sh \
    "$scratch/$h/home" "$scratch/$h/sshd_config" >"$scratch/$h/sshd.log" 2>&1 &
  pid[$h]=$!
  on_exit "kill ${pid[$h]} 2>/dev/null; wait ${pid[$h]} 2>/dev/null"
done

# A capture built with the sanitizers runs on the machines with the settings
# that the suite runs with here: sshd passes nothing else on.
cat >"$scratch/ssh_config" <<EOF
Host host-a
  HostName ${address[a]}
Host host-b
  HostName ${address[b]}
Host *
  User root
  IdentityFile $scratch/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $scratch/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 3
  SendEnv ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
EOF
in_client() { ip netns exec "$client" env HOME="$scratch/client-home" "$@"; }
mkdir -p "$scratch/client-home"
# Both machines answer with the key and the host keys made here.
for h in "${names[@]}"; do
  wait_for 10 in_client ssh -F "$scratch/ssh_config" "host-$h" true 2>/dev/null ||
    { cat "$scratch/$h/sshd.log" >&2; fail "sshd on host-$h does not answer"; }
done
# and nothing outside the namespaces reaches them.
if ssh -F "$scratch/ssh_config" -o ConnectTimeout=1 host-a true 2>/dev/null; then
  fail "host-a answers from outside the namespaces"
fi

printf '1/host-a\n1/host-b\n' >"$scratch/hosts"
# row: name, machine to stop first, parts, the hosts that must have run parts.
rows=(
  "both-up - 2 host-a,host-b"
  "b-stopped b 3 host-a"
)
for row in "${rows[@]}"; do
  read -r name stop parts expected <<<"$row"
  if [ "$stop" != - ]; then
    kill "${pid[$stop]}"
    wait "${pid[$stop]}" 2>/dev/null
    ! in_client ssh -F "$scratch/ssh_config" -o ConnectTimeout=1 "host-$stop" true 2>/dev/null ||
      fail "$name: host-$stop still answers"
  fi
  out="$scratch/$name.mkv"
  start=$EPOCHREALTIME
  # PARALLEL adds options to parallel's own: a job log that names each part's machine.
  if ! in_client PARALLEL="--joblog $scratch/$name.joblog" PARALLEL_SSH="ssh -F $scratch/ssh_config" \
    MORVEL_CAPTURE="$capture" "$source_dir/scripts/farm-parallel.sh" --hosts "$scratch/hosts" \
    "${options[@]}" "$parts" "$out" >"$scratch/$name.log" 2>&1; then
    cat "$scratch/$name.log" >&2
    fail "$name: scripts/farm-parallel.sh --hosts failed"
  fi
  echo "$name: $parts parts over ssh and the join took $(since "$start") s"
  same_bytes "$scratch/whole.mkv" "$out"
  # Host is the joblog's second column, Exitval its seventh.
  ran=$(awk -F'\t' 'NR > 1 && $7 == 0 { print $2 }' "$scratch/$name.joblog" | sort -u | paste -sd,)
  jobs=$(awk -F'\t' 'NR > 1 && $7 == 0' "$scratch/$name.joblog" | wc -l)
  [ "$jobs" = "$parts" ] || { cat "$scratch/$name.joblog" >&2; fail "$name: $jobs parts succeeded, not $parts"; }
  [ "$ran" = "$expected" ] || { cat "$scratch/$name.joblog" >&2; fail "$name: parts ran on $ran, not $expected"; }
  left=$(find "$scratch/a/home" "$scratch/b/home" -name 'part-*' -o -name '.morvel-farm-*' | head -3)
  [ -z "$left" ] || fail "$name: parts left on the machines: $left"
  left=$(find "$(dirname "$out")" -maxdepth 1 -name ".$name.mkv.parts-*" | head -1)
  [ -z "$left" ] || fail "$name: the parts' directory stayed: $left"
done
echo "pass"
