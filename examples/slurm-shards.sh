#!/bin/bash
# A sweep of kirveth-batch as a Slurm job array: every array task runs one shard of the run
# on the cores it was given, and a last job merges the shards when all have succeeded.
#
#   sbatch examples/slurm-shards.sh             # submits the shards and the merge
#
# The series share nothing, so the tasks need no other coordination. Change RUN for another
# run; the number of shards is the size of the array.
#SBATCH --job-name=kirveth-shards
#SBATCH --array=1-16
#SBATCH --cpus-per-task=8
#SBATCH --time=01:00:00
#SBATCH --output=kirveth-shards-%A_%a.log
set -euo pipefail

RUN=(--seed 12345 --series 64 --sites 200 --deviations 0,0 1,2 2,4 4,8 8,16)
OUT=${KIRVETH_SHARDS_DIR:-shards}

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "submit this script with sbatch" >&2
  exit 2
fi
mkdir -p "$OUT"
i=$SLURM_ARRAY_TASK_ID
n=$SLURM_ARRAY_TASK_COUNT
# Written under a scratch name and renamed when complete, so that a shard that was cut off
# leaves no file that the merge could take for a whole one.
kirveth-batch "${RUN[@]}" --jobs "${SLURM_CPUS_PER_TASK:-1}" --shard "$i/$n" > "$OUT/$i.json.partial"
mv "$OUT/$i.json.partial" "$OUT/$i.json"

# The first task submits the merge, to run once every task of the array has succeeded.
if [ "$i" = "${SLURM_ARRAY_TASK_MIN:-1}" ]; then
  sbatch --dependency="afterok:$SLURM_ARRAY_JOB_ID" --job-name=kirveth-merge \
         --output=kirveth-merge-%j.log \
         --wrap "kirveth-batch merge $OUT/*.json --points sweep.csv --plot sweep.svg > sweep.txt"
fi
