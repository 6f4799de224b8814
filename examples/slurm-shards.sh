#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A sweep of kirveth-batch as a Slurm job array: every array task runs one shard of the study
# on the cores it was given, and a merge job, submitted with the array, runs once every task
# has ended and prints what one machine would have printed.
#
#   bash examples/slurm-shards.sh [DIR]           # a new study in the new folder DIR
#   bash examples/slurm-shards.sh resume DIR      # reruns DIR's missing shards, then the merge
#                                                 # (once DIR's merge job has ended)
#
# Run it with bash on the machine you submit from (not with sbatch: it calls sbatch itself and
# prints the ids of the array and of the merge). kirveth-batch must be on PATH in that shell:
# sbatch hands the shell's environment to the jobs, and a task that cannot find kirveth-batch
# fails with exit status 127.
#
# The study is RUN and N below; KIRVETH_RUN (the options, split at blanks) and KIRVETH_SHARDS
# replace them where set, and KIRVETH_SBATCH adds sbatch options to the shard tasks and the
# merge (a partition, an account; --cpus-per-task=C replaces the tasks' 8). They are written into DIR/study when the study is submitted, and
# every later task, rerun and merge of DIR takes the study from there, so that the shard count
# stays that of the study whatever the array's size or numbering.
#
# The folder DIR (default kirveth-study-DATE-TIME) is made for the study and must not exist:
#   DIR/study                 N, then the options of the run, one a line
#   DIR/shard-I-of-N.json     shard I, written under a .partial- name and renamed when complete
#                             (a task that was killed may leave a .partial- file: never read,
#                             it may be deleted)
#   DIR/logs/                 each task's log (shard-ARRAY_I.log) and each merge's (merge-JOB.log)
#   DIR/sweep.txt, sweep.csv, sweep.svg, sweep.json
#                             the merge's text, per-point table, picture and JSON document, put
#                             there together once the merge has succeeded; a merge that cannot
#                             run says why in its log and changes none of them.
# A task whose shard is already complete leaves it, so a rerun repeats only what is missing.
set -euo pipefail

# shellcheck disable=SC2054  # D12,D11: each deviation pair is one value
RUN=(--seed 12345 --series 64 --sites 200 --deviations 0,0 1,2 2,4 4,8 8,16)
N=16
TASK=(--cpus-per-task=8 --time=01:00:00)
OUTPUTS=(sweep.txt sweep.csv sweep.svg sweep.json)

die() { echo "slurm-shards: $*" >&2; exit 2; }

# N and RUN from DIR/study.
read_study() {
  [ -f "$1/study" ] || die "$1 holds no study (no file $1/study)"
  local lines
  mapfile -t lines < "$1/study"
  N=${lines[0]:-}
  [[ "$N" =~ ^[1-9][0-9]*$ ]] || die "$1/study: the first line is not a shard count"
  RUN=("${lines[@]:1}")
}

# Submits the shard tasks INDICES (an sbatch --array list) of the study in DIR, and the merge
# to run once all of them have ended, however they ended.
submit() {
  local dir=$1 indices=$2 script array merge extra=()
  script=$(readlink -f "${BASH_SOURCE[0]}")
  command -v kirveth-batch >/dev/null ||
    die "kirveth-batch is not on PATH; the tasks get this shell's PATH"
  read -ra extra <<< "${KIRVETH_SBATCH:-}"
  array=$(sbatch --parsable --job-name=kirveth-shards --array="$indices" "${TASK[@]}" \
            ${extra[@]+"${extra[@]}"} --output="$dir/logs/shard-%A_%a.log" \
            --export=ALL,KIRVETH_SCRIPT="$script" "$script" shard "$dir")
  array=${array%%;*}
  merge=$(sbatch --parsable --job-name=kirveth-merge --dependency="afterany:$array" \
            ${extra[@]+"${extra[@]}"} --output="$dir/logs/merge-%j.log" \
            --export=ALL,KIRVETH_SCRIPT="$script" "$script" merge "$dir" "$array") ||
    die "job array $array submitted, but not its merge: once its tasks have ended," \
        "bash $script resume $dir"
  merge=${merge%%;*}
  echo "shards: job array $array, tasks $indices of $N, logs in $dir/logs"
  echo "merge: job $merge, once every task has ended; its log: $dir/logs/merge-$merge.log"
}

case "${1:-}" in
  shard)  # an array task: shard SLURM_ARRAY_TASK_ID of the study in DIR
    dir=${2:?shard DIR}
    read_study "$dir"
    i=${SLURM_ARRAY_TASK_ID:-}
    { [[ "$i" =~ ^[0-9]+$ ]] && [ "$i" -ge 1 ] && [ "$i" -le "$N" ]; } ||
      die "array task '${i}' is not a shard of 1 to $N (submit with --array=I, I from 1 to $N)"
    out="$dir/shard-$i-of-$N.json"
    if [ -e "$out" ]; then
      echo "slurm-shards: $out is complete already; kept"
      exit 0
    fi
    tmp=$(mktemp "$out.partial-XXXXXX")
    trap 'rm -f -- "$tmp"' EXIT
    trap 'exit 143' TERM
    kirveth-batch "${RUN[@]}" --jobs "${SLURM_CPUS_PER_TASK:-1}" --shard "$i/$N" > "$tmp"
    mv -n -- "$tmp" "$out"
    echo "slurm-shards: shard $i of $N complete: $out"
    ;;

  merge)  # the merge job (or by hand): DIR's shards merged into DIR's outputs
    dir=${2:?merge DIR}
    array=${3:-ARRAY}
    read_study "$dir"
    script=${KIRVETH_SCRIPT:-examples/slurm-shards.sh}
    files=() missing=()
    for ((i = 1; i <= N; i++)); do
      if [ -f "$dir/shard-$i-of-$N.json" ]; then files+=("$dir/shard-$i-of-$N.json"); else missing+=("$i"); fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
      list=$(IFS=,; echo "${missing[*]}")
      {
        echo "slurm-shards: no merge: of the $N shards in $dir, these are missing: $list"
        echo "  why their tasks ended: their logs"
        for i in "${missing[@]}"; do echo "    $dir/logs/shard-${array}_$i.log"; done
        echo "  and  sacct -j $array  (where accounting is kept; else  scontrol show job $array"
        echo "    while Slurm still knows the job)"
        echo "  to rerun them and merge:  bash $script resume $dir"
        echo "  or by hand:  sbatch --array=$list $script shard $dir"
        echo "               then, once they have succeeded:  sbatch $script merge $dir"
      } >&2
      exit 1
    fi
    for f in "${OUTPUTS[@]}"; do
      [ ! -e "$dir/$f" ] || die "$dir/$f exists: $dir holds a merged result already; kept"
    done
    tmp=$(mktemp -d "$dir/merge.partial-XXXXXX")
    trap 'rm -rf -- "$tmp"' EXIT
    kirveth-batch merge "${files[@]}" --points "$tmp/sweep.csv" --plot "$tmp/sweep.svg" \
      > "$tmp/sweep.txt"
    kirveth-batch merge "${files[@]}" --json > "$tmp/sweep.json"
    for f in "${OUTPUTS[@]}"; do mv -n -- "$tmp/$f" "$dir/$f"; done
    echo "slurm-shards: the $N shards merged into $dir: ${OUTPUTS[*]}"
    ;;

  resume)  # the missing shards of DIR rerun, then the merge
    dir=${2:?resume DIR}
    dir=$(cd -- "$dir" && pwd)
    read_study "$dir"
    for f in "${OUTPUTS[@]}"; do
      [ ! -e "$dir/$f" ] || { echo "slurm-shards: $dir holds its merged result already"; exit 0; }
    done
    missing=()
    for ((i = 1; i <= N; i++)); do [ -f "$dir/shard-$i-of-$N.json" ] || missing+=("$i"); done
    if [ ${#missing[@]} -eq 0 ]; then
      script=$(readlink -f "${BASH_SOURCE[0]}")
      read -ra extra <<< "${KIRVETH_SBATCH:-}"
      merge=$(sbatch --parsable --job-name=kirveth-merge ${extra[@]+"${extra[@]}"} \
                --output="$dir/logs/merge-%j.log" \
                --export=ALL,KIRVETH_SCRIPT="$script" "$script" merge "$dir")
      echo "merge: job ${merge%%;*}; its log: $dir/logs/merge-${merge%%;*}.log"
    else
      submit "$dir" "$(IFS=,; echo "${missing[*]}")"
    fi
    ;;

  *)  # a new study
    # A batch job of its own (sbatch examples/slurm-shards.sh) would submit a study from a node.
    [ "${ENVIRONMENT:-}" != BATCH ] || die "run this script with bash, not sbatch: it submits the jobs itself"
    [ $# -le 1 ] || die "usage: bash $0 [DIR] | bash $0 resume DIR"
    dir=${1:-kirveth-study-$(date +%Y%m%d-%H%M%S)}
    [[ "$dir" != *%* ]] || die "'$dir': Slurm would read its % as a pattern; name another folder"
    if [ -n "${KIRVETH_RUN:-}" ]; then read -ra RUN <<< "$KIRVETH_RUN"; fi
    N=${KIRVETH_SHARDS:-$N}
    [[ "$N" =~ ^[1-9][0-9]*$ ]] || die "KIRVETH_SHARDS '$N' is not a shard count"
    [ ! -e "$dir" ] || die "$dir exists: a study gets a new folder; name one that does not exist"
    mkdir -- "$dir"
    dir=$(cd -- "$dir" && pwd)
    mkdir "$dir/logs"
    printf '%s\n' "$N" "${RUN[@]}" > "$dir/study"
    submit "$dir" "1-$N"
    echo "the result, once merged: $dir/sweep.txt (and .csv, .svg, .json)"
    ;;
esac
