#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A sweep of kirveth-batch spread over several hosts with GNU parallel through ssh: one shard
# at a time on each host, on all of its cores; each shard document gathered on this machine
# in a file of its own; and their merge.
#
#   bash examples/parallel-ssh.sh [DIR]           # a new study in the new folder DIR
#   bash examples/parallel-ssh.sh resume DIR      # checks the shards gathered, runs the ones
#                                                 # missing or damaged, then the merge
#
# hosts.txt (or the file KIRVETH_HOSTS names) holds one ssh login a line (user@node1, ...);
# ssh reaches them as your own ssh configuration says (~/.ssh/config, or the ssh command in
# PARALLEL_SSH), and kirveth-batch must be on each host's PATH for a command run through ssh.
# A shard that fails (its host dropped: ssh's exit status 255) is tried again on another host,
# on each host once at the most (--retries as many as the hosts; two with a single host,
# which then tries it twice), so that it reaches every host that works. One that fails on
# every host lets the shards that run finish, starts no more (--halt soon,fail=1), and the
# study ends with the list of what is missing: once the hosts are mended, `resume` runs only
# those.
#
# The study is RUN and N below; KIRVETH_RUN (the options, split at blanks) and KIRVETH_SHARDS
# replace them where set. The folder DIR (default kirveth-study-DATE-TIME) is made for the
# study and must not exist; a resume takes the study from it:
#   DIR/study                 N, then the options of the run, one a line
#   DIR/shard-I-of-N.json     shard I, once it has come in whole (the merge took it alone)
#   DIR/gather/               what the hosts send while the shards run (parallel's --results)
#   DIR/shard-I-of-N.json.damaged-DATE
#                             a shard that a resume found damaged, set aside and run again
#   DIR/logs/                 parallel's job log of each go (joblog-DATE), each shard's
#                             standard error (shard-I.err) and why shards were set aside
#   DIR/sweep.txt, sweep.csv, sweep.svg, sweep.json, shards.csv
#                             the merge's text, per-point table, picture, JSON document and
#                             per-shard table (host, seconds, runs), put there together once
#                             the merge has succeeded.
set -euo pipefail

# shellcheck disable=SC2054  # the commas are within deviation pairs
RUN=(--seed 12345 --series 64 --sites 200 --deviations 0,0 1,2 2,4 4,8 8,16)
N=16
OUTPUTS=(sweep.txt sweep.csv sweep.svg sweep.json shards.csv)

die() { echo "parallel-ssh: $*" >&2; exit 2; }

# N and RUN from DIR/study.
read_study() {
  [ -f "$1/study" ] || die "$1 holds no study (no file $1/study)"
  local lines
  mapfile -t lines < "$1/study"
  N=${lines[0]:-}
  [[ "$N" =~ ^[1-9][0-9]*$ ]] || die "$1/study: the first line is not a shard count"
  RUN=("${lines[@]:1}")
}

# The complete shards of DIR (COMPLETE) and the indices of the others (MISSING).
collect() {
  local i
  COMPLETE=() MISSING=()
  for ((i = 1; i <= N; i++)); do
    if [ -f "$1/shard-$i-of-$N.json" ]; then
      COMPLETE+=("$1/shard-$i-of-$N.json")
    else
      MISSING+=("$i")
    fi
  done
}

# A file that the merge takes alone (whole, not edited, of the study's count): true, else
# false with why on standard output.
whole() {
  { kirveth-batch merge --partial "$1" > /dev/null; } 2>&1
}

# The complete shards of DIR that the merge refuses alone, set aside under a name that says so.
set_aside_damaged() {
  local dir=$1 f why stamp
  [ ${#COMPLETE[@]} -gt 0 ] || return 0
  kirveth-batch merge --partial "${COMPLETE[@]}" > /dev/null 2>&1 && return 0
  stamp=$(date +%Y%m%d-%H%M%S)
  for f in "${COMPLETE[@]}"; do
    if ! why=$(whole "$f"); then
      mv -n -- "$f" "$f.damaged-$stamp"
      printf '%s: %s\n' "$(date '+%F %T')" "$why" >> "$dir/logs/damaged.log"
      echo "parallel-ssh: $f is damaged; set aside as $f.damaged-$stamp and run again:"
      echo "  $why"
    fi
  done
  collect "$dir"
}

if [ "${1:-}" = resume ]; then
  [ $# -eq 2 ] || die "usage: bash $0 resume DIR"
  dir=$2
  read_study "$dir"
  for f in "${OUTPUTS[@]}"; do
    [ ! -e "$dir/$f" ] || { echo "parallel-ssh: $dir holds its merged result already"; exit 0; }
  done
else
  [ $# -le 1 ] || die "usage: bash $0 [DIR] | bash $0 resume DIR"
  if [ -n "${KIRVETH_RUN:-}" ]; then read -ra RUN <<< "$KIRVETH_RUN"; fi
  N=${KIRVETH_SHARDS:-$N}
  [[ "$N" =~ ^[1-9][0-9]*$ ]] || die "KIRVETH_SHARDS '$N' is not a shard count"
  dir=${1:-kirveth-study-$(date +%Y%m%d-%H%M%S)}
fi
hosts=${KIRVETH_HOSTS:-hosts.txt}
[ -f "$hosts" ] || die "$hosts: no such file (one ssh login a line)"
command -v kirveth-batch >/dev/null || die "kirveth-batch is not on PATH here, for the merge"
if [ "${1:-}" != resume ]; then
  [ ! -e "$dir" ] || die "$dir exists: a study gets a new folder; name one that does not exist"
  mkdir -- "$dir"
  printf '%s\n' "$N" "${RUN[@]}" > "$dir/study"
fi
mkdir -p "$dir/logs" "$dir/gather"
# One go at a time in a folder.
exec 9>> "$dir/logs/lock"
flock -n 9 || die "$dir: another go of this script runs in it"

collect "$dir"
set_aside_damaged "$dir"

if [ ${#MISSING[@]} -gt 0 ]; then
  # The command each host runs, its words quoted for the host's shell; {} is the shard's index.
  printf -v shard '%q ' kirveth-batch "${RUN[@]}"
  shard+="--jobs \$(nproc) --shard {}/$N"
  # Each host once: parallel tries a failed shard again on a host where it has not failed.
  logins=$(grep -cv '^[[:space:]]*\(#\|$\)' "$hosts" || true)
  tries=$((logins > 2 ? logins : 2))
  stamp=$(date +%Y%m%d-%H%M%S)
  status=0
  parallel --will-cite --sshloginfile "$hosts" --jobs 1 --retries "$tries" --halt soon,fail=1 \
    --joblog "$dir/logs/joblog-$stamp" --results "$dir/gather/{}" \
    "$shard" ::: "${MISSING[@]}" || status=$?
  # What came in whole becomes the shard's file; what did not is run again by a resume.
  for i in "${MISSING[@]}"; do
    g=$dir/gather/$i
    [ ! -e "$g.err" ] || mv -f -- "$g.err" "$dir/logs/shard-$i.err"
    rm -f -- "$g.seq"
    if [ -s "$g" ] && whole "$g" > /dev/null; then mv -n -- "$g" "$dir/shard-$i-of-$N.json"; fi
  done
  collect "$dir"
  if [ ${#MISSING[@]} -gt 0 ]; then
    {
      echo "parallel-ssh: no merge: of the $N shards in $dir, these are missing:" \
           "$(IFS=,; echo "${MISSING[*]}") (parallel ended with exit status $status)"
      echo "  what each host said: $dir/logs/shard-I.err; every try: $dir/logs/joblog-$stamp"
      echo "  once the hosts are mended:  bash $0 resume $dir"
    } >&2
    exit 1
  fi
fi

tmp=$(mktemp -d "$dir/merge.partial-XXXXXX")
trap 'rm -rf -- "$tmp"' EXIT
kirveth-batch merge "${COMPLETE[@]}" --points "$tmp/sweep.csv" --plot "$tmp/sweep.svg" \
  --shard-table "$tmp/shards.csv" > "$tmp/sweep.txt"
kirveth-batch merge "${COMPLETE[@]}" --json > "$tmp/sweep.json"
for f in "${OUTPUTS[@]}"; do mv -n -- "$tmp/$f" "$dir/$f"; done
echo "parallel-ssh: the $N shards merged into $dir: ${OUTPUTS[*]}"
