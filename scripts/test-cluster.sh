#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The many-machines examples run for real on this machine's loopback addresses, against one run
# of kirveth-batch (its text less the speed line, its per-point table, picture and JSON document
# less the timing):
#   - Slurm: a one-node cluster (munged, slurmctld, slurmd with their own key, configuration,
#     ports and state in a scratch folder, MaxArraySize 5); examples/slurm-shards.sh submitted
#     as a user would; then its first task killed and two complete shards damaged, and a later
#     task cancelled, each study recovered as the README says; a task held until its time
#     limit ends it, resumed as parts with a longer limit; 12 shards, more than one array takes;
#   - GNU parallel over ssh: an sshd of its own on 127.0.0.2, 127.0.0.3 and 127.0.0.4 (its
#     host key, a user key made here, its own sshd_config); examples/parallel-ssh.sh run against
#     them; then again with one host's sshd stopped mid-run, its shards retried elsewhere; with
#     two of the three down; and with every host listed down, resumed on one that works.
# Every daemon is started by this script and stopped by its id at the end, the scratch folder
# removed, whether the stage passed or failed. Arguments go to the configure of build/.
# Runs as root (slurmd, and an sshd that logs users in, need it), as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

if [ "$(id -u)" -ne 0 ]; then
  echo "test-cluster: runs as root (slurmd and sshd need it)" >&2
  exit 1
fi
cmake --preset dev "$@" >/dev/null
cmake --build --preset dev -j "${KIRVETH_JOBS:-$(nproc)}" --target kirveth-batch >/dev/null
bin=$repo/build/src/batch
export PATH="$bin:$PATH"

tmp=$(mktemp -d /tmp/kirveth-cluster.XXXXXX)
daemons=()      # the ids of the daemons started here, stopped in reverse order at the end
background=()   # the ids of studies run in the background, stopped at the end
made_run_sshd=0 # whether /run/sshd, sshd's privilege separation folder, was made here

# The jobs of the test cluster cancelled, the daemons stopped (their sessions and job steps
# with them), the scratch folder removed.
cleanup() {
  local status=$? p i
  trap - EXIT
  for p in ${background[@]+"${background[@]}"}; do kill "$p" 2>/dev/null || true; done
  if [ -n "${SLURM_CONF:-}" ] && [ -f "$SLURM_CONF" ]; then
    mapfile -t jobs < <(squeue -h -o %A 2>/dev/null || true)
    [ ${#jobs[@]} -eq 0 ] || scancel "${jobs[@]}" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      [ -z "$(squeue -h -o %A 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    p=${daemons[i]}
    kill_children "$p"
    kill "$p" 2>/dev/null || true
  done
  for p in "${daemons[@]}"; do
    for ((i = 0; i < 100; i++)); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf -- "$tmp"
  [ "$made_run_sshd" = 0 ] || rmdir /run/sshd 2>/dev/null || true
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The processes that PID started and that still run (an sshd's sessions).
# From /proc, which every Linux has (procps may be missing on a fresh machine).
kill_children() {
  local f stat pid ppid
  for f in /proc/[0-9]*/stat; do
    { read -r stat < "$f"; } 2>/dev/null || continue
    pid=${stat%% *}
    # The fields after the command's name, which is in parentheses: state, parent, ...
    read -r _ ppid _ <<< "${stat##*) }"
    [ "$ppid" != "$1" ] || kill "$pid" 2>/dev/null || true
  done
}

fail() { echo "test-cluster: $*" >&2; exit 1; }

# Polls COMMAND every 0.1 s for at most SECONDS seconds, until it succeeds.
wait_for() {
  local tries=$(($1 * 10)) i
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Sets the variable NAME to a TCP port on which nothing listens at any of the ADDRESSES, and
# that no earlier call gave.
taken=" "
free_port() {
  local name=$1 p a busy
  shift
  for ((;;)); do
    p=$((20000 + RANDOM % 40000))
    [[ "$taken" != *" $p "* ]] || continue
    busy=0
    for a in "$@"; do
      if (exec 3<>"/dev/tcp/$a/$p") 2>/dev/null; then busy=1; fi
    done
    [ "$busy" = 1 ] || break
  done
  taken+="$p "
  printf -v "$name" '%s' "$p"
}

# The outputs in DIR against those of the one run in $tmp/one: the text less its speed line,
# the per-point table, the picture, the JSON document less its timing.
same_as_one_run() {
  local dir=$1 what=$2 one=${one:-$tmp/one}
  diff <(grep -v '^speed:' "$one/sweep.txt") <(grep -v '^speed:' "$dir/sweep.txt") ||
    fail "$what: the text differs from one run's"
  cmp "$one/sweep.csv" "$dir/sweep.csv" || fail "$what: sweep.csv differs from one run's"
  cmp "$one/sweep.svg" "$dir/sweep.svg" || fail "$what: sweep.svg differs from one run's"
  diff <(jq 'del(.timing)' "$one/sweep.json") <(jq 'del(.timing)' "$dir/sweep.json") ||
    fail "$what: sweep.json differs from one run's"
  grep -q "^[0-9]*,[0-9]*,[0-9]*,[0-9]*,[0-9]*,$(hostname),[0-9]" "$dir/shards.csv" ||
    fail "$what: shards.csv does not name the shards' host"
  echo "$what: sweep.txt (less speed:), sweep.csv, sweep.svg, sweep.json (less timing)" \
       "identical to one run's; shards.csv: $(($(wc -l < "$dir/shards.csv") - 1)) shards"
}

# The study: three points of four series; a shard takes a few seconds on one core, long enough
# for a task to be caught while it runs.
# shellcheck disable=SC2054  # the commas are within deviation pairs
study=(--seed 4242 --series 4 --sites 100 --deviations 0,0 2,4 8,16 --generations 1500000)
shards=4
mkdir "$tmp/one"
kirveth-batch "${study[@]}" --points "$tmp/one/sweep.csv" --plot "$tmp/one/sweep.svg" \
  > "$tmp/one/sweep.txt"
kirveth-batch "${study[@]}" --json > "$tmp/one/sweep.json"
export KIRVETH_RUN="${study[*]}" KIRVETH_SHARDS=$shards

# ---- Slurm
echo "--- Slurm: one node of 4 CPUs on 127.0.0.1"
s=$tmp/slurm
mkdir -p "$s/munge" "$s/state" "$s/spool" "$s/log" "$s/work"
# munged wants every folder above its socket open to all for searching.
chmod 711 "$tmp" "$s"
chmod 755 "$s/munge"
mungekey --create --keyfile="$s/munge/munge.key"
chmod 600 "$s/munge/munge.key"
munged --foreground --socket="$s/munge/socket" --key-file="$s/munge/munge.key" \
  --pid-file="$s/munge/munged.pid" --log-file="$s/munge/munged.log" \
  --seed-file="$s/munge/munged.seed" > "$s/log/munged.out" 2>&1 &
daemons+=($!)
wait_for 10 test -S "$s/munge/socket" || { cat "$s/log/munged.out" >&2; fail "munged did not start"; }

ctld_port='' slurmd_port='' port=''  # set by free_port
free_port ctld_port 127.0.0.1
free_port slurmd_port 127.0.0.1
cat > "$s/slurm.conf" <<EOF
ClusterName=kirveth-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$s/munge/socket
StateSaveLocation=$s/state
SlurmdSpoolDir=$s/spool
SlurmctldPidFile=$s/slurmctld.pid
SlurmdPidFile=$s/slurmd.pid
SlurmctldLogFile=$s/log/slurmctld.log
SlurmdLogFile=$s/log/slurmd.log
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$s/jobcomp.txt
MinJobAge=3600
MaxArraySize=5
KillWait=2
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
NodeName=kn1 NodeHostname=localhost NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=test Nodes=kn1 Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$s/slurm.conf
slurmctld -D -i > "$s/log/slurmctld.out" 2>&1 &
daemons+=($!)
wait_for 20 scontrol ping || { cat "$s/log/slurmctld.out" >&2; fail "slurmctld did not start"; }
slurmd -D -N kn1 > "$s/log/slurmd.out" 2>&1 &
daemons+=($!)
node_idle() { [ "$(sinfo -h -n kn1 -o %t)" = idle ]; }
wait_for 20 node_idle || { cat "$s/log/slurmd.out" >&2; fail "slurmd did not come up"; }
sinfo
echo "sacct: $(sacct 2>&1 || true) (without slurmdbd: the jobs' ends below come from" \
     "jobcomp/filetxt and scontrol)"

# Submits a study through the example from $s/work (on one CPU a task, unless KIRVETH_SBATCH
# says otherwise); sets $arrays (their ids), $array (the first) and $merge from what it prints.
submit_study() {
  local out
  out=$(cd "$s/work" && KIRVETH_SBATCH=${KIRVETH_SBATCH:---cpus-per-task=1} \
          bash "$repo/examples/slurm-shards.sh" "$@")
  echo "$out"
  mapfile -t arrays < <(sed -n 's/^shards: job array \([0-9]*\),.*/\1/p' <<< "$out")
  array=${arrays[0]:-}
  merge=$(sed -n 's/^merge: job \([0-9]*\),.*/\1/p' <<< "$out")
  [ -n "$merge" ] || fail "the example printed no job ids"
}
slurm_shards() { (cd "$s/work" && bash "$repo/examples/slurm-shards.sh" "$@"); }

job_state() { scontrol show job -o "$1" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -n 1; }
ended() {
  case "$(job_state "$1")" in COMPLETED|FAILED|CANCELLED|TIMEOUT|NODE_FAIL|OUT_OF_MEMORY) ;;
  *) return 1 ;; esac
}
# The jobs' ends as the completion log holds them (what sacct would show), one line a job.
ends() {
  local id
  for id in "$@"; do
    awk -v id="$id" '{
      delete f
      for (i = 1; i <= NF; i++) { k = $i; sub(/=.*/, "", k); v = $i; sub(/^[^=]*=/, "", v); f[k] = v }
      if (f["JobId"] != id && f["ArrayJobId"] != id) next
      task = (f["ArrayJobId"] == id && f["ArrayTaskId"] != "") ? id "_" f["ArrayTaskId"] : f["JobId"]
      printf "%-8s %-15s %-10s %-9s ExitCode=%s\n", task, f["Name"], f["JobState"], "JobId=" f["JobId"], f["ExitCode"]
    }' "$s/jobcomp.txt"
  done
}

# Waits for job JOB to end; prints the queue while it waits, once.
await() {
  squeue -o '%.10i %.16j %.11T %.10r %E'
  wait_for "${2:-120}" ended "$1" || fail "job $1 did not end"
}

# A new study whose task TASK is killed while it runs: with SIGTERM sent to all of its
# processes (HOW = TERM), or cancelled (HOW = cancel).
killed_study() {
  local dir=$1 task=$2 how=$3
  submit_study "$dir"
  task_running() {
    [ "$(squeue -h -j "${array}_$task" -o %T)" = RUNNING ] &&
      compgen -G "$s/work/$dir/shard-$task-of-$shards.json.partial-*" >/dev/null
  }
  wait_for 60 task_running || fail "task ${array}_$task was not seen running"
  if [ "$how" = cancel ]; then
    scancel "${array}_$task"
    echo "task ${array}_$task cancelled while it ran (scancel ${array}_$task)"
  else
    scancel --full --signal="$how" "${array}_$task"
    echo "task ${array}_$task killed while it ran (scancel --full --signal=$how ${array}_$task)"
  fi
  await "$merge"
  [ "$(job_state "${array}_$task")" != COMPLETED ] ||
    fail "task ${array}_$task completed before it was killed"
  ends "$array" "$merge"
  [ "$(job_state "$merge")" = FAILED ] || fail "the merge of $dir did not fail"
  echo "the task's log:"
  sed 's/^/  | /' "$s/work/$dir/logs/shard-${array}_$task.log"
  echo "the merge's log:"
  sed 's/^/  | /' "$s/work/$dir/logs/merge-$merge.log"
  for f in sweep.txt sweep.csv sweep.svg sweep.json; do
    [ ! -e "$s/work/$dir/$f" ] || fail "the failed merge of $dir left $f"
  done
  grep -q "of the $shards shards in .*, these are missing: $task\$" "$s/work/$dir/logs/merge-$merge.log" ||
    fail "the merge's log does not name shard $task as missing"
}

echo "--- Slurm: a task that hangs until its time limit of a minute ends it"
# Its kirveth-batch (a stand-in on PATH for this study's tasks alone) waits on nothing, as a
# task on a hung node would. Submitted first, so that the minute (and the up to 30 s Slurm
# takes to see it pass) goes by while the other studies run.
mkdir "$tmp/hang"
cat > "$tmp/hang/kirveth-batch" <<EOF
#!/bin/bash
case " \$* " in *" --shard 2/$shards "*) exec sleep 3600 ;; esac
exec "$bin/kirveth-batch" "\$@"
EOF
chmod +x "$tmp/hang/kirveth-batch"
PATH="$tmp/hang:$PATH" KIRVETH_SBATCH="--cpus-per-task=1 --time=1" submit_study timed
timed_array=$array timed_merge=$merge
grep -qx -- --time=1 "$s/work/timed/sbatch" || fail "the study's sbatch options were not saved"

echo "--- Slurm: a study submitted"
submit_study study1
await "$merge"
ends "$array" "$merge"
[ "$(job_state "$merge")" = COMPLETED ] || fail "the merge of study1 did not complete"
same_as_one_run "$s/work/study1" "Slurm study1"
[ "$(stat -c %a "$s/work/study1/shard-1-of-$shards.json")" = 644 ] ||
  fail "a shard file's mode is not the umask's 644"
# A merge run again, and the study submitted again, refuse and leave the result whole.
cp -r "$s/work/study1" "$tmp/study1-before"
if slurm_shards merge study1 2> "$tmp/err"; then
  fail "a second merge of study1 was not refused"
fi
sed 's/^/refused: /' "$tmp/err"
if slurm_shards study1 2> "$tmp/err"; then
  fail "study1 was submitted a second time"
fi
sed 's/^/refused: /' "$tmp/err"
# An array task outside 1 to N is refused; one whose shard is complete leaves it.
for task in 0 5; do
  if (cd "$s/work" && SLURM_ARRAY_TASK_ID=$task bash "$repo/examples/slurm-shards.sh" shard study1) \
       2> "$tmp/err"; then
    fail "array task $task of study1 was not refused"
  fi
  sed 's/^/refused: /' "$tmp/err"
done
(cd "$s/work" && SLURM_ARRAY_TASK_ID=2 bash "$repo/examples/slurm-shards.sh" shard study1)
diff -r "$tmp/study1-before" "$s/work/study1" || fail "a refused merge or task changed study1"
# Tasks that ask for more CPUs than a node has would pend for ever: refused before submitting.
if (cd "$s/work" && KIRVETH_SBATCH=--cpus-per-task=8 bash "$repo/examples/slurm-shards.sh" big) \
     2> "$tmp/err"; then
  fail "a study of 8 CPUs a task was submitted to a node of 4"
fi
sed 's/^/refused: /' "$tmp/err"
[ ! -e "$s/work/big" ] || fail "the refused study left its folder"

echo "--- Slurm: the first task killed, two complete shards damaged; recovered with resume"
killed_study study2 1 TERM
slurm_shards status study2 | tee "$tmp/status"
{ grep -q '^  complete *3 ' "$tmp/status" && grep -q '^  failed *1: 1 ' "$tmp/status" &&
  grep -q "^  $(hostname) *3 " "$tmp/status"; } || fail "the status of study2 is not as it is"
f=$s/work/study1/shard-2-of-4.json
head -c $(($(wc -c < "$f") / 2)) "$f" > "$s/work/study2/shard-2-of-4.json"
sed -i 's/"A2Ext":\([0-9]\)/"A2Ext":1\1/' "$s/work/study2/shard-4-of-4.json"
submit_study resume study2
await "$merge"
ends "${arrays[@]}" "$merge"
same_as_one_run "$s/work/study2" "Slurm study2 after resume"
for i in 2 4; do
  compgen -G "$s/work/study2/shard-$i-of-4.json.damaged-*" > /dev/null ||
    fail "damaged shard $i was not set aside"
done
sed 's/^/damaged.log: /' "$s/work/study2/logs/damaged.log"
{ grep -q 'not JSON' "$s/work/study2/logs/damaged.log" &&
  grep -q 'checksum: does not match' "$s/work/study2/logs/damaged.log"; } ||
  fail "the log of the damaged shards does not say why"

echo "--- Slurm: a later task cancelled; its shard rerun by index and merged by hand"
killed_study study3 3 cancel
# A shard of the same run cut in two, left in the folder: the merge of four must not take it.
kirveth-batch "${study[@]}" --shard 1/2 > "$s/work/study3/shard-1-of-2.json"
# A shard made anew by hand with a group's umask, its messages lost to a full disk: complete,
# and said so by its exit status.
rm "$s/work/study3/shard-1-of-4.json"
(cd "$s/work" && umask 0002 && SLURM_ARRAY_TASK_ID=1 bash "$repo/examples/slurm-shards.sh" shard study3 \
   > /dev/full) || fail "a shard whose message could not be written was reported failed"
[ "$(stat -c %a "$s/work/study3/shard-1-of-4.json")" = 664 ] ||
  fail "a shard file's mode is not the umask's 664"
(cd "$s/work/study3" && printf 'study3: %s\n' *)
mapfile -t options < "$s/work/study3/sbatch"
rerun=$(cd "$s/work" && sbatch --parsable "${options[@]}" --output=study3/logs/shard-3-%j.log \
          "$repo/examples/slurm-shards.sh" shard study3 3)
remerge=$(cd "$s/work" && sbatch --parsable --dependency="afterok:$rerun" \
            --output=study3/logs/merge-%j.log "$repo/examples/slurm-shards.sh" merge study3)
echo "sbatch ... shard study3 3: job $rerun; sbatch --dependency=afterok:$rerun ... merge study3: job $remerge"
await "$remerge"
ends "$rerun" "$remerge"
{ [ -s "$s/work/study3/logs/shard-3-$rerun.log" ] && [ -s "$s/work/study3/logs/merge-$remerge.log" ]; } ||
  fail "the reruns by hand did not write their logs into study3/logs"
same_as_one_run "$s/work/study3" "Slurm study3 after the shard's rerun"

# ---- GNU parallel over ssh
echo "--- parallel over ssh: sshd on 127.0.0.2, 127.0.0.3, 127.0.0.4"
h=$tmp/ssh
mkdir -p "$h/work"
if [ ! -d /run/sshd ]; then
  mkdir -m 755 /run/sshd
  made_run_sshd=1
fi
ssh-keygen -q -t ed25519 -N '' -C kirveth-test-host -f "$h/host_key"
ssh-keygen -q -t ed25519 -N '' -C kirveth-test-user -f "$h/user_key"
cp "$h/user_key.pub" "$h/authorized_keys"
hosts=(127.0.0.2 127.0.0.3 127.0.0.4)
free_port port "${hosts[@]}"
: > "$h/known_hosts"
declare -A sshd
for a in "${hosts[@]}"; do
  echo "[$a]:$port $(cut -d' ' -f1,2 "$h/host_key.pub")" >> "$h/known_hosts"
  cat > "$h/sshd_config-$a" <<EOF
ListenAddress $a:$port
HostKey $h/host_key
PidFile $h/sshd-$a.pid
AuthorizedKeysFile $h/authorized_keys
# The keys live in the scratch folder under /tmp, which is open to all.
StrictModes no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
SetEnv PATH=$bin:/usr/local/bin:/usr/bin:/bin
EOF
  /usr/sbin/sshd -D -e -f "$h/sshd_config-$a" 2> "$h/sshd-$a.log" &
  sshd[$a]=$!
  daemons+=($!)
done
cat > "$h/ssh_config" <<EOF
Host 127.0.0.*
  Port $port
  IdentityFile $h/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $h/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 5
EOF
printf '%s\n' "${hosts[@]}" > "$h/work/hosts.txt"
# The ssh that parallel runs: ssh with this configuration, noting every connection that failed
# (parallel's job log keeps only a shard's last try).
cat > "$h/ssh" <<EOF
#!/bin/bash
for a; do case \$a in 127.0.0.*) host=\$a; break ;; esac; done
ssh -F "$h/ssh_config" "\$@"
status=\$?
[ \$status -eq 0 ] || echo "ssh to \${host:-?} ended with exit status \$status" >> "$h/ssh-failures"
exit \$status
EOF
chmod +x "$h/ssh"
export PARALLEL_SSH=$h/ssh
for a in "${hosts[@]}"; do
  wait_for 10 "$h/ssh" "$a" true || { cat "$h/sshd-$a.log" >&2; fail "no ssh to $a"; }
  echo "$a: $("$h/ssh" "$a" 'command -v kirveth-batch')"
done
rm -f "$h/ssh-failures"
touch "$h/ssh-failures"

# Runs the example in $h/work with ARGUMENTS; its job logs shown.
parallel_ssh() {
  local status=0
  (cd "$h/work" && bash "$repo/examples/parallel-ssh.sh" "$@") || status=$?
  cut -f2,4,7,9 "$h/work/${!#}"/logs/joblog-* 2>/dev/null || true
  return "$status"
}
# Stops the sshd of ADDRESS and the sessions it runs.
stop_sshd() {
  # Held first, so that it starts no session while its sessions are ended (once it has ended,
  # they would no longer be its children).
  kill -STOP "${sshd[$1]}"
  kill_children "${sshd[$1]}"
  kill "${sshd[$1]}"
  kill -CONT "${sshd[$1]}"
  echo "$1: sshd and its sessions stopped"
}

echo "--- parallel over ssh: a study"
export KIRVETH_SHARDS=6
parallel_ssh study1
[ ! -s "$h/ssh-failures" ] || { cat "$h/ssh-failures"; fail "a connection failed with every host up"; }
same_as_one_run "$h/work/study1" "parallel study1"
# Submitted again in its folder: refused, the result whole.
cp -r "$h/work/study1" "$tmp/parallel1-before"
if parallel_ssh study1 2> "$tmp/err"; then fail "parallel study1 was run a second time"; fi
sed 's/^/refused: /' "$tmp/err"
diff -r "$tmp/parallel1-before" "$h/work/study1" || fail "a refused study changed parallel study1"

echo "--- parallel over ssh: 127.0.0.3 stopped once the first shard is in"
parallel_ssh study2 &
study2=$!
background+=("$study2")
first_in() { grep -qs '"kind"' "$h/work/study2/gather/"*; }
wait_for 120 first_in || fail "no shard came in from the hosts"
stop_sshd 127.0.0.3
wait "$study2" || fail "the study did not survive the stopped host"
background=()
cat "$h/ssh-failures"
grep -q '^ssh to 127\.0\.0\.3 ended with exit status 255' "$h/ssh-failures" ||
  fail "no shard failed on the stopped host"
same_as_one_run "$h/work/study2" "parallel study2 with 127.0.0.3 stopped"

echo "--- parallel over ssh: 127.0.0.2 stopped too, two hosts of three down"
stop_sshd 127.0.0.2
: > "$h/ssh-failures"
parallel_ssh study3 || fail "the study did not reach the one host up"
sed 's/^/  /' "$h/ssh-failures"
grep -q '^ssh to 127\.0\.0\.[23] ended with exit status 255' "$h/ssh-failures" ||
  fail "no shard was tried on a host that is down"
same_as_one_run "$h/work/study3" "parallel study3 on 127.0.0.4 alone"

echo "--- parallel over ssh: every host listed down; then resumed on one that works"
printf '%s\n' 127.0.0.2 127.0.0.3 > "$h/work/down.txt"
echo 127.0.0.4 > "$h/work/up.txt"
if KIRVETH_HOSTS=down.txt parallel_ssh study4 2> "$tmp/err"; then
  fail "a study on hosts that are all down succeeded"
fi
sed 's/^/  | /' "$tmp/err"
grep -q 'these are missing: 1,2,3,4,5,6 ' "$tmp/err" || fail "the missing shards were not named"
# One shard gathered whole, one cut short, as a host that dropped would leave them.
cp "$h/work/study3/shard-2-of-6.json" "$h/work/study4/"
f=$h/work/study3/shard-5-of-6.json
head -c $(($(wc -c < "$f") / 2)) "$f" > "$h/work/study4/shard-5-of-6.json"
KIRVETH_HOSTS=up.txt parallel_ssh resume study4 || fail "the resume of study4 failed"
compgen -G "$h/work/study4/shard-5-of-6.json.damaged-*" > /dev/null ||
  fail "the cut shard was not set aside"
[ "$(cat "$h/work/study4"/logs/joblog-* | grep -c -- '--shard 2/6')" = 0 ] ||
  fail "the shard gathered whole was run again"
same_as_one_run "$h/work/study4" "parallel study4 after resume"
# Last, so that the time limit of the task that hangs passes while the studies above run.
echo "--- Slurm: the task that hung, ended by its time limit; resumed as two parts with a longer one"
slurm_shards status timed | tee "$tmp/status"
{ grep -q '^  running *1: 2$' "$tmp/status" && grep -q 'time left: about' "$tmp/status"; } ||
  fail "the status of timed is not as it is"
await "$timed_merge" 150
ends "$timed_array" "$timed_merge"
[ "$(job_state "${timed_array}_2")" = TIMEOUT ] || fail "task ${timed_array}_2 did not time out"
sed 's/^/  | /' "$s/work/timed/logs/merge-$timed_merge.log"
{ grep -q "ended by the time limit (TIMEOUT, --time=1): ${timed_array}_2" \
  "$s/work/timed/logs/merge-$timed_merge.log" && grep -q 'raise --time' \
  "$s/work/timed/logs/merge-$timed_merge.log"; } || fail "the merge's log does not name the TIMEOUT"
KIRVETH_SPLIT=2 KIRVETH_SBATCH=--time=5 submit_study resume timed
await "$merge"
ends "${arrays[@]}" "$merge"
{ grep -qx -- --time=5 "$s/work/timed/sbatch" && ! grep -qx -- --time=1 "$s/work/timed/sbatch"; } ||
  fail "the resume's time limit was not saved for the study"
{ [ -f "$s/work/timed/shard-3-of-8.json" ] && [ -f "$s/work/timed/shard-4-of-8.json" ]; } ||
  fail "shard 2 of 4 did not run as parts 3 and 4 of 8"
same_as_one_run "$s/work/timed" "Slurm timed after resume as parts"

echo "--- Slurm: 12 shards, more than an array of MaxArraySize 5 takes; a task's CPUs as the node has"
scontrol show config | grep MaxArraySize
small=(--seed 77 --series 12 --sites 30 --generations 20000)
mkdir "$tmp/small"
kirveth-batch "${small[@]}" --points "$tmp/small/sweep.csv" --plot "$tmp/small/sweep.svg" \
  > "$tmp/small/sweep.txt"
kirveth-batch "${small[@]}" --json > "$tmp/small/sweep.json"
KIRVETH_RUN="${small[*]}" KIRVETH_SHARDS=12 KIRVETH_SBATCH=--time=5 submit_study many
[ ${#arrays[@]} -eq 3 ] || fail "12 shards went into ${#arrays[@]} arrays, not 3 of at most 4 tasks"
grep -qx -- --cpus-per-task=4 "$s/work/many/sbatch" || fail "a task does not ask for the node's 4 CPUs"
await "$merge"
ends "${arrays[@]}" "$merge"
one=$tmp/small same_as_one_run "$s/work/many" "Slurm many"

echo "test-cluster: passed"
