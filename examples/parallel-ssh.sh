#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A sweep of kirveth-batch spread over several hosts with GNU parallel through ssh: one shard
# at a time on each host, on all of its cores; the shard documents gathered on this machine in
# one file; and their merge.
#
#   bash examples/parallel-ssh.sh [DIR]
#
# hosts.txt (or the file KIRVETH_HOSTS names) holds one ssh login a line (user@node1, ...);
# ssh reaches them as your own ssh configuration says (~/.ssh/config, or the ssh command in
# PARALLEL_SSH), and kirveth-batch must be on each host's PATH for a command run through ssh.
# A shard that fails (its host dropped: ssh's exit status 255) is tried a second time on another
# host (--retries 2: two tries at most); a shard that fails twice stops the study.
#
# The study is RUN and N below; KIRVETH_RUN (the options, split at blanks) and KIRVETH_SHARDS
# replace them where set. The folder DIR (default kirveth-study-DATE-TIME) is made for the
# study and must not exist. It gets shards.json, the N shard documents (written as
# shards.json.partial and renamed once all are in), and the merge's sweep.txt, sweep.csv,
# sweep.svg and sweep.json, put there together once the merge has succeeded.
set -euo pipefail

# shellcheck disable=SC2054  # D12,D11: each deviation pair is one value
RUN=(--seed 12345 --series 64 --sites 200 --deviations 0,0 1,2 2,4 4,8 8,16)
N=16
OUTPUTS=(sweep.txt sweep.csv sweep.svg sweep.json)

die() { echo "parallel-ssh: $*" >&2; exit 2; }
[ $# -le 1 ] || die "usage: bash $0 [DIR]"
if [ -n "${KIRVETH_RUN:-}" ]; then read -ra RUN <<< "$KIRVETH_RUN"; fi
N=${KIRVETH_SHARDS:-$N}
[[ "$N" =~ ^[1-9][0-9]*$ ]] || die "KIRVETH_SHARDS '$N' is not a shard count"
hosts=${KIRVETH_HOSTS:-hosts.txt}
[ -f "$hosts" ] || die "$hosts: no such file (one ssh login a line)"
command -v kirveth-batch >/dev/null || die "kirveth-batch is not on PATH here, for the merge"
dir=${1:-kirveth-study-$(date +%Y%m%d-%H%M%S)}
[ ! -e "$dir" ] || die "$dir exists: a study gets a new folder; name one that does not exist"
mkdir -- "$dir"

# The command each host runs, its words quoted for the host's shell; {} is the shard's index.
printf -v shard '%q ' kirveth-batch "${RUN[@]}"
shard+="--jobs \$(nproc) --shard {}/$N"

parallel --will-cite --sshloginfile "$hosts" --jobs 1 --halt now,fail=1 --retries 2 \
  "$shard" ::: $(seq "$N") > "$dir/shards.json.partial"
mv -- "$dir/shards.json.partial" "$dir/shards.json"

tmp=$(mktemp -d "$dir/merge.partial-XXXXXX")
trap 'rm -rf -- "$tmp"' EXIT
kirveth-batch merge "$dir/shards.json" --points "$tmp/sweep.csv" --plot "$tmp/sweep.svg" \
  > "$tmp/sweep.txt"
kirveth-batch merge "$dir/shards.json" --json > "$tmp/sweep.json"
for f in "${OUTPUTS[@]}"; do mv -n -- "$tmp/$f" "$dir/$f"; done
echo "parallel-ssh: the $N shards merged into $dir: ${OUTPUTS[*]}"
