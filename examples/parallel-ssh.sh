#!/bin/bash
# A sweep of kirveth-batch spread over several hosts with GNU parallel through ssh: one shard
# at a time on each host, on all of its cores; the shard documents gathered on this machine in
# one file; and their merge. hosts.txt holds one ssh login a line (user@node1, ...), and
# kirveth-batch must be on each host's PATH.
set -euo pipefail
N=16

parallel --will-cite --sshloginfile hosts.txt --jobs 1 --halt now,fail=1 --retries 2 \
  "kirveth-batch --seed 12345 --series 64 --sites 200 --deviations 0,0 1,2 2,4 4,8 8,16 --jobs \$(nproc) --shard {}/$N" \
  ::: $(seq $N) > shards.json

kirveth-batch merge shards.json --points sweep.csv --plot sweep.svg > sweep.txt
