#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A sweep of kirveth-batch as Slurm job arrays: every array task runs one shard of the study
# on the cores it was given, and a merge job, submitted with the arrays, runs once every task
# has ended and prints what one machine would have printed.
#
#   bash examples/slurm-shards.sh [DIR]           # a new study in the new folder DIR
#   bash examples/slurm-shards.sh status DIR      # which shards are complete, running, failed
#                                                 # or missing, and the time left
#   bash examples/slurm-shards.sh resume DIR      # checks the complete shards, reruns the
#                                                 # missing and damaged ones, then the merge
#   bash examples/slurm-shards.sh preview DIR     # the merge of the complete shards alone,
#                                                 # labelled as a preview, printed
#
# Run it with bash on the machine you submit from (not with sbatch: it calls sbatch itself and
# prints the ids of the arrays and of the merge). kirveth-batch must be on PATH in that shell:
# sbatch hands the shell's environment to the jobs, and a task that cannot find kirveth-batch
# fails with exit status 127. So does the umask: with umask 0002 (or 0022) in that shell, a
# group that shares DIR can read the shards and results.
#
# The study is RUN and N below; KIRVETH_RUN (the options, split at blanks) and KIRVETH_SHARDS
# replace them where set. The tasks ask for --time=01:00:00 and for as many CPUs as the
# partition's smallest node has, 8 at the most; KIRVETH_SBATCH adds sbatch options, given as
# --name=value (--partition=..., --account=..., --cpus-per-task=C, --time=...), each in place of
# an earlier one of the same name. The study, its sbatch options and every array submitted are
# written into DIR when the study is submitted; every later task, status, resume and merge of
# DIR takes them from there (a resume's KIRVETH_SBATCH changes them for that resume and the
# ones after it), so that the shard count stays that of the study whatever the arrays' sizes.
#
# A resume with KIRVETH_SPLIT=K runs every shard that is missing as K parts: shard I of N is
# the same series as shards (I-1)K+1 to IK of NK (a shard's series are those from
# floor(S(I-1)/N) to floor(SI/N) of the S in all), so the merge takes those K parts in its
# place and its result is the same; a part of a part splits the same way.
#
# The folder DIR (default kirveth-study-DATE-TIME) is made for the study and must not exist:
#   DIR/study                 N, then the options of the run, one a line
#   DIR/sbatch                the sbatch options of the tasks, one a line
#   DIR/jobs                  the arrays submitted (array JOB COUNT OFFSET TASKS) and merges
#   DIR/splits                the shards split by a resume (INDEX COUNT K), when there are
#   DIR/shard-I-of-N.json     shard I, written under a .partial- name and renamed when complete
#                             (a task that was killed may leave a .partial- file: never read,
#                             it may be deleted); shard-J-of-M.json, the parts of a split
#   DIR/shard-I-of-N.json.damaged-DATE
#                             a shard that a resume found damaged (the merge refused it alone),
#                             set aside and run again; why, in DIR/logs/damaged.log
#   DIR/logs/                 each task's log (shard-ARRAY_T.log) and each merge's (merge-JOB.log)
#   DIR/sweep.txt, sweep.csv, sweep.svg, sweep.json, shards.csv
#                             the merge's text, per-point table, picture, JSON document and
#                             per-shard table (host, seconds, runs of each shard), put there
#                             together once the merge has succeeded; a merge that cannot run
#                             says why in its log and changes none of them.
# A task whose shard is already complete leaves it, so a rerun repeats only what is missing.
set -euo pipefail

# shellcheck disable=SC2054  # the commas are within deviation pairs
RUN=(--seed 12345 --series 64 --sites 200 --deviations 0,0 1,2 2,4 4,8 8,16)
N=16
TIME=--time=01:00:00
MOST_CPUS=8
OUTPUTS=(sweep.txt sweep.csv sweep.svg sweep.json shards.csv)

die() { echo "slurm-shards: $*" >&2; exit 2; }
# A message that may be lost (a full disk, a closed log) without failing what was done.
note() { echo "slurm-shards: $*" 2>/dev/null || true; }

# N, RUN and SBATCH (the tasks' sbatch options) from DIR/study and DIR/sbatch.
read_study() {
  [ -f "$1/study" ] || die "$1 holds no study (no file $1/study)"
  local lines
  mapfile -t lines < "$1/study"
  N=${lines[0]:-}
  [[ "$N" =~ ^[1-9][0-9]*$ ]] || die "$1/study: the first line is not a shard count"
  RUN=("${lines[@]:1}")
  SBATCH=()
  if [ -f "$1/sbatch" ]; then mapfile -t SBATCH < "$1/sbatch"; fi
  SPLIT=()
  if [ -f "$1/splits" ]; then
    local j m k
    while read -r j m k; do SPLIT["$m:$j"]=$k; done < "$1/splits"
  fi
}
declare -A SPLIT

# The sbatch options OPTIONS... with the words of KIRVETH_SBATCH after them, each --name=value
# (or --flag) in place of an earlier one of the same name; printed one a line.
sbatch_options() {
  local -a words result
  local w o
  read -ra words <<< "${KIRVETH_SBATCH:-}"
  result=("$@")
  for w in "${words[@]}"; do
    if [[ "$w" == --* ]]; then
      local kept=()
      for o in "${result[@]}"; do [ "${o%%=*}" = "${w%%=*}" ] || kept+=("$o"); done
      result=("${kept[@]}")
    fi
    result+=("$w")
  done
  printf '%s\n' "${result[@]}"
}

# The value of option NAME (--name=value) in SBATCH, or nothing.
sbatch_value() {
  local o v=
  for o in "${SBATCH[@]}"; do [[ "$o" != "$1="* ]] || v=${o#*=}; done
  printf '%s' "$v"
}

# The CPU counts of the nodes of PARTITION (the default partition when empty), one a line.
node_cpus() {
  if [ -n "$1" ]; then
    sinfo -h -N -p "$1" -o %c
  else
    sinfo -h -N -o '%P %c' | awk '$1 ~ /\*$/ { print $2 }'
  fi
}

# The CPUs a task asks for: what SBATCH says, refused when no node of the partition has as
# many (Slurm would keep the tasks pending for ever), else the smallest node's, at most 8.
task_cpus() {
  local partition asked cpus smallest largest
  partition=$(sbatch_value --partition)
  asked=$(sbatch_value --cpus-per-task)
  cpus=$(node_cpus "$partition" 2>/dev/null | sort -n) || cpus=
  if [ -z "$cpus" ]; then
    [ -n "$asked" ] || { echo "$MOST_CPUS"; return; }
    echo "$asked"
    return
  fi
  smallest=$(head -n 1 <<< "$cpus")
  largest=$(tail -n 1 <<< "$cpus")
  if [ -n "$asked" ]; then
    [[ "$asked" =~ ^[1-9][0-9]*$ ]] || die "--cpus-per-task=$asked is not a CPU count"
    [ "$asked" -le "$largest" ] ||
      die "--cpus-per-task=$asked: no node of the partition ${partition:-(the default)} has" \
          "$asked CPUs (the largest has $largest); the tasks would pend for ever." \
          "Give KIRVETH_SBATCH=--cpus-per-task=$largest or fewer"
    echo "$asked"
  else
    echo $((smallest < MOST_CPUS ? smallest : MOST_CPUS))
  fi
}

# SBATCH settled: the time limit and the CPUs where not given, KIRVETH_SBATCH's words in place
# of those they name, the CPUs checked against the partition's nodes.
settle_options() {
  [ ${#SBATCH[@]} -gt 0 ] || SBATCH=("$TIME")
  mapfile -t SBATCH < <(sbatch_options "${SBATCH[@]}")
  local cpus
  cpus=$(task_cpus)
  mapfile -t SBATCH < <(KIRVETH_SBATCH=--cpus-per-task=$cpus sbatch_options "${SBATCH[@]}")
}

# Whole numbers (ascending) as an sbatch --array list: runs of them as ranges.
ranges() {
  local list='' first='' last='' i
  for i in "$@" ''; do
    if [ -n "$i" ] && [ -n "$last" ] && [ "$i" -eq $((last + 1)) ]; then last=$i; continue; fi
    if [ -n "$first" ]; then
      list+=",$first"
      [ "$first" = "$last" ] || list+="-$last"
    fi
    first=$i last=$i
  done
  printf '%s' "${list#,}"
}

# The task ids of the array list LIST (1-3,7 or 1-100:2, a % limit after it), one a line.
expand() {
  local part a b step
  local IFS=,
  for part in ${1%%%*}; do
    step=1
    if [[ "$part" == *:* ]]; then step=${part#*:}; part=${part%%:*}; fi
    a=${part%%-*} b=${part#*-}
    seq "$a" "$step" "$b"
  done
}

# The pieces of the study as run, into COMPLETE (their files) and TODO (J:M, piece J of M):
# shard I of N, or where a resume split it, its parts, and theirs; a piece whose file is
# complete is taken whole, whatever was split.
collect() {
  local dir=$1 i
  COMPLETE=() TODO=()
  for ((i = 1; i <= N; i++)); do collect_piece "$dir" "$i" "$N"; done
}
collect_piece() {
  local dir=$1 j=$2 m=$3 k c
  if [ -f "$dir/shard-$j-of-$m.json" ]; then
    COMPLETE+=("$dir/shard-$j-of-$m.json")
  elif [ -n "${SPLIT[$m:$j]:-}" ]; then
    k=${SPLIT[$m:$j]}
    for ((c = (j - 1) * k + 1; c <= j * k; c++)); do collect_piece "$dir" "$c" $((m * k)); done
  else
    TODO+=("$j:$m")
  fi
}

# STATE[J:M] and TASK[J:M]: how Slurm says the last task of piece J of M ended (or that it
# pends or runs), from the arrays in DIR/jobs: sacct where accounting is kept, else scontrol
# while Slurm still knows the jobs. MERGES: the merge jobs still pending or running.
declare -A STATE TASK
task_states() {
  local dir=$1 kind job m offset id state t
  STATE=() TASK=() MERGES=()
  [ -f "$dir/jobs" ] || return 0
  while read -r kind job m offset _; do
    if [ "$kind" = merge ]; then
      state=$(squeue -h -j "$job" -o %T 2>/dev/null | head -n 1) || state=
      [ -z "$state" ] || MERGES+=("$job")
      continue
    fi
    # Every task as "ID STATE", ID the task's number or a list of them.
    {
      sacct -n -P -X -j "$job" -o JobID,State 2>/dev/null | tr '|' ' ' |
        sed -n "s/^${job}_\\[\\{0,1\\}\\([0-9,:%-]*\\)\\]\\{0,1\\} \\([A-Z_]*\\).*/\\1 \\2/p" ||
        true
    } > "$dir/.states.$$"
    if [ ! -s "$dir/.states.$$" ]; then
      scontrol show job -o "$job" 2>/dev/null |
        sed -n 's/.*ArrayTaskId=\([0-9,:%-]*\) .*JobState=\([A-Z_]*\).*/\1 \2/p' \
          > "$dir/.states.$$" || true
    fi
    while read -r id state; do
      for t in $(expand "$id"); do
        STATE["$((t + offset)):$m"]=$state
        TASK["$((t + offset)):$m"]=${job}_$t
      done
    done < "$dir/.states.$$"
    rm -f -- "$dir/.states.$$"
  done < "$dir/jobs"
}
MERGES=()

# The damaged among the complete pieces: each that the merge refuses alone, moved aside under
# a name that says so (the reason in DIR/logs/damaged.log), so that it runs again. All are
# first merged together, which takes one run of the merge when none is damaged.
set_aside_damaged() {
  local dir=$1 f stamp why
  [ ${#COMPLETE[@]} -gt 0 ] || return 0
  kirveth-batch merge --partial "${COMPLETE[@]}" > /dev/null 2>&1 && return 0
  stamp=$(date +%Y%m%d-%H%M%S)
  for f in "${COMPLETE[@]}"; do
    if ! why=$(kirveth-batch merge --partial "$f" 2>&1 > /dev/null); then
      mv -n -- "$f" "$f.damaged-$stamp"
      printf '%s: %s\n' "$(date '+%F %T')" "$why" >> "$dir/logs/damaged.log"
      echo "slurm-shards: $f is damaged; set aside as $f.damaged-$stamp and run again:"
      echo "  $why"
    fi
  done
  collect "$dir"
}

# Submits pieces LIST of COUNT (J:COUNT) of the study in DIR as arrays, the largest index of
# each below the cluster's MaxArraySize (an index over it is offset: task T runs piece
# T + OFFSET); the arrays' ids go into ARRAYS and DIR/jobs.
submit_pieces() {
  local dir=$1 m=$2 script=$3 most offset ids=() j array list
  shift 3
  most=$(scontrol show config 2>/dev/null | awk '$1 == "MaxArraySize" { print $3 }')
  [[ "$most" =~ ^[0-9]+$ ]] && [ "$most" -gt 1 ] || most=1001
  # One array a run of pieces that fits below the limit, and whose list stays short.
  while [ $# -gt 0 ]; do
    offset=0
    [ "$1" -lt "$most" ] || offset=$(($1 - 1))
    ids=()
    while [ $# -gt 0 ] && [ $(($1 - offset)) -lt "$most" ] && [ ${#ids[@]} -lt 4000 ]; do
      ids+=($(($1 - offset)))
      shift
    done
    list=$(ranges "${ids[@]}")
    array=$(sbatch --parsable --job-name=kirveth-shards --array="$list" "${SBATCH[@]}" \
              --output="$dir/logs/shard-%A_%a.log" \
              --export=ALL,KIRVETH_SCRIPT="$script",KIRVETH_COUNT="$m",KIRVETH_OFFSET="$offset" \
              "$script" shard "$dir") ||
      die "sbatch refused the array $list of $dir${ARRAYS[0]:+ (arrays ${ARRAYS[*]} were" \
          "submitted: once they have ended, bash $script resume $dir)}"
    array=${array%%;*}
    ARRAYS+=("$array")
    echo "array $array $m $offset $list" >> "$dir/jobs"
    if [ "$m" = "$N" ] && [ "$offset" = 0 ]; then
      echo "shards: job array $array, tasks $list of $N, logs in $dir/logs"
    else
      echo "shards: job array $array, tasks $list (shard = task + $offset, of $m), logs in $dir/logs"
    fi
  done
}

# The pieces TODO of DIR submitted, then the merge, to run once all of them have ended.
submit() {
  local dir=$1 script m piece merge depend merge_options=() o
  script=$(readlink -f "${BASH_SOURCE[0]}")
  command -v kirveth-batch >/dev/null ||
    die "kirveth-batch is not on PATH; the tasks get this shell's PATH"
  ARRAYS=()
  local -A lists
  for piece in "${TODO[@]}"; do lists[${piece#*:}]+=" ${piece%%:*}"; done
  for m in $(printf '%s\n' "${!lists[@]}" | sort -n); do
    # shellcheck disable=SC2086  # the list of indices, split at blanks
    submit_pieces "$dir" "$m" "$script" ${lists[$m]}
  done
  depend=
  [ ${#ARRAYS[@]} -eq 0 ] || depend=--dependency=afterany$(printf ':%s' "${ARRAYS[@]}")
  for o in "${SBATCH[@]}"; do [[ "$o" == --cpus-per-task=* ]] || merge_options+=("$o"); done
  merge=$(sbatch --parsable --job-name=kirveth-merge ${depend:+"$depend"} "${merge_options[@]}" \
            --output="$dir/logs/merge-%j.log" \
            --export=ALL,KIRVETH_SCRIPT="$script" "$script" merge "$dir") ||
    die "the arrays ${ARRAYS[*]} were submitted, but not their merge: once their tasks have" \
        "ended, bash $script resume $dir"
  merge=${merge%%;*}
  echo "merge $merge" >> "$dir/jobs"
  echo "merge: job $merge, once every task has ended; its log: $dir/logs/merge-$merge.log"
}

# The pieces of TODO as a reader names them: shard I, or part J of M.
piece_name() {
  local j=${1%%:*} m=${1#*:}
  if [ "$m" = "$N" ]; then echo "shard $j"; else echo "part $j of $m"; fi
}

case "${1:-}" in
  shard)  # an array task (or shard DIR J by hand): piece J of the study in DIR
    dir=${2:?shard DIR}
    read_study "$dir"
    m=${KIRVETH_COUNT:-$N}
    if ! [[ "$m" =~ ^[1-9][0-9]*$ ]] || [ $((m % N)) -ne 0 ]; then
      die "KIRVETH_COUNT '$m' is not a multiple of the study's $N shards"
    fi
    if [ $# -ge 3 ]; then
      i=$3
    else
      t=${SLURM_ARRAY_TASK_ID:-}
      [[ "$t" =~ ^[0-9]+$ ]] || die "no array task id (submit with --array=I, or give I)"
      i=$((t + ${KIRVETH_OFFSET:-0}))
    fi
    if ! [[ "$i" =~ ^[0-9]+$ ]] || [ "$i" -lt 1 ] || [ "$i" -gt "$m" ]; then
      die "'${i}' is not a shard of 1 to $m (submit with --array=I, I from 1 to $m)"
    fi
    out="$dir/shard-$i-of-$m.json"
    if [ -e "$out" ]; then
      note "$out is complete already; kept"
      exit 0
    fi
    # Made as the umask says, so that a group sharing the folder reads it.
    tmp="$out.partial-${SLURM_JOB_ID:-$$}"
    trap 'rm -f -- "$tmp"' EXIT
    trap 'exit 143' TERM
    (set -C; : > "$tmp") 2>/dev/null || die "$tmp: cannot be made (or exists)"
    kirveth-batch "${RUN[@]}" --jobs "${SLURM_CPUS_PER_TASK:-1}" --shard "$i/$m" > "$tmp"
    # Never over a complete one: a task of the same shard that ended first keeps its file.
    mv -n -- "$tmp" "$out" || true
    if [ -e "$tmp" ]; then
      note "$out was completed by another task meanwhile; kept"
    else
      note "shard $i of $m complete: $out"
    fi
    exit 0
    ;;

  merge)  # the merge job (or by hand): DIR's shards merged into DIR's outputs
    dir=${2:?merge DIR}
    read_study "$dir"
    script=${KIRVETH_SCRIPT:-examples/slurm-shards.sh}
    collect "$dir"
    if [ ${#TODO[@]} -gt 0 ]; then
      task_states "$dir"
      shards=() timeouts=()
      for piece in "${TODO[@]}"; do
        j=${piece%%:*} m=${piece#*:}
        top=$(( (j - 1) / (m / N) + 1 ))
        [[ " ${shards[*]} " == *" $top "* ]] || shards+=("$top")
        [ "${STATE[$piece]:-}" != TIMEOUT ] || timeouts+=("${TASK[$piece]}")
      done
      {
        echo "slurm-shards: no merge: of the $N shards in $dir, these are missing: $(IFS=,; echo "${shards[*]}")"
        for piece in "${TODO[@]}"; do
          t=${TASK[$piece]:-}
          if [ -n "$t" ]; then
            echo "  $(piece_name "$piece"): task $t ${STATE[$piece]:-(no longer known to Slurm)}," \
                 "its log $dir/logs/shard-$t.log"
          else
            echo "  $(piece_name "$piece"): no task of it submitted"
          fi
        done
        if [ ${#timeouts[@]} -gt 0 ]; then
          echo "  ended by the time limit (TIMEOUT, $(sbatch_value --time | sed 's/^/--time=/')): ${timeouts[*]}"
          echo "  raise --time for them:  KIRVETH_SBATCH=--time=HH:MM:SS bash $script resume $dir"
          echo "  (the study keeps the new limit), or run each as K parts:"
          echo "    KIRVETH_SPLIT=K bash $script resume $dir"
        fi
        echo "  how the tasks ended:  sacct -j JOB  (where accounting is kept; else"
        echo "    scontrol show job JOB while Slurm still knows the job); now: bash $script status $dir"
        echo "  to rerun them and merge:  bash $script resume $dir"
        echo "  or one by hand:  sbatch \$(cat $dir/sbatch) --output=$dir/logs/shard-I-%j.log $script shard $dir I"
        echo "               then, once they have succeeded:  sbatch --output=$dir/logs/merge-%j.log $script merge $dir"
      } >&2
      exit 1
    fi
    for f in "${OUTPUTS[@]}"; do
      [ ! -e "$dir/$f" ] || die "$dir/$f exists: $dir holds a merged result already; kept"
    done
    tmp=$(mktemp -d "$dir/merge.partial-XXXXXX")
    trap 'rm -rf -- "$tmp"' EXIT
    kirveth-batch merge "${COMPLETE[@]}" --points "$tmp/sweep.csv" --plot "$tmp/sweep.svg" \
      --shard-table "$tmp/shards.csv" > "$tmp/sweep.txt"
    kirveth-batch merge "${COMPLETE[@]}" --json > "$tmp/sweep.json"
    for f in "${OUTPUTS[@]}"; do mv -n -- "$tmp/$f" "$dir/$f"; done
    note "the $N shards merged into $dir: ${OUTPUTS[*]}"
    ;;

  status)  # what became of DIR's shards
    dir=${2:?status DIR}
    read_study "$dir"
    collect "$dir"
    task_states "$dir"
    echo "study $dir: $N shards of kirveth-batch ${RUN[*]}"
    declare -A groups=()
    for piece in "${TODO[@]}"; do
      state=${STATE[$piece]:-}
      case "$state" in
        PENDING|REQUEUED|RESIZING|SUSPENDED) what=pending ;;
        RUNNING|CONFIGURING|COMPLETING) what=running ;;
        '') what=missing ;;
        *) what=failed ;;
      esac
      j=${piece%%:*} m=${piece#*:}
      if compgen -G "$dir/shard-$j-of-$m.json.partial-*" > /dev/null; then
        [ "$what" = running ] || what="partial ($what)"
      fi
      label=$j
      [ "$m" = "$N" ] || label="$j/$m"
      [ "$what" != failed ] || label+=" ${state}"
      groups[$what]+="${label}, "
    done
    printf '  %-10s %s\n' complete "${#COMPLETE[@]}$([ "${#COMPLETE[@]}" = 0 ] || echo " shard files")"
    for what in running pending failed "partial (failed)" "partial (pending)" "partial (missing)" missing; do
      [ -n "${groups[$what]:-}" ] || continue
      list=${groups[$what]%, }
      printf '  %-10s %s: %s\n' "$what" "$(tr -cd , <<< "$list, " | wc -c)" "$list"
    done
    [ -z "${groups["partial (missing)"]:-}${groups["partial (failed)"]:-}" ] ||
      echo "  (partial: a .partial- file left by a task that ended without completing it)"
    if compgen -G "$dir/shard-*.damaged-*" > /dev/null; then
      echo "  damaged, set aside: $(cd "$dir" && echo shard-*.damaged-*)"
    fi
    [ ${#MERGES[@]} -eq 0 ] || echo "  merge: job ${MERGES[*]} waits or runs"
    if [ -e "$dir/sweep.txt" ]; then echo "  merged: $dir/sweep.txt"; fi
    if [ ${#COMPLETE[@]} -gt 0 ] && command -v kirveth-batch >/dev/null; then
      table=$(mktemp -d "$dir/status.partial-XXXXXX")
      trap 'rm -rf -- "$table"' EXIT
      if kirveth-batch merge --partial "${COMPLETE[@]}" --shard-table "$table/shards.csv" \
           > /dev/null 2> "$table/err"; then
        running=$(tr -cd , <<< "${groups[running]:-}" | wc -c)
        awk -F, -v running="$running" '
          NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
          {
            series += $col["end_series"] - $col["first_series"]; all = $col["run_series"]
            seconds += $col["seconds"]; host = $col["host"]
            n[host]++; s[host] += $col["seconds"]; r[host] += $col["runs"]
            if ($col["seconds"] > most[host]) most[host] = $col["seconds"]
          }
          END {
            printf "  series: %d of %d complete\n", series, all
            printf "  %-24s %7s %12s %12s %12s\n", "host", "shards", "mean s", "most s", "runs"
            for (h in n) printf "  %-24s %7d %12.1f %12.1f %12d\n", h, n[h], s[h] / n[h], most[h], r[h]
            if (series > 0 && all > series) {
              left = (all - series) * seconds / series
              printf "  time left: about %.0f s of task time for the %d series not complete", left, all - series
              if (running > 0) printf ", about %.0f s at the %d tasks running now", left / running, running
              printf "\n"
            }
          }' "$table/shards.csv"
        echo "  each shard's host, seconds and runs: kirveth-batch merge --partial" \
             "--shard-table FILE.csv with the complete shard files"
      else
        echo "  the complete shards do not merge:"
        sed 's/^/    /' "$table/err"
        echo "  (bash $(readlink -f "${BASH_SOURCE[0]}") resume $dir sets damaged ones aside)"
      fi
    fi
    ;;

  preview)  # the complete shards of DIR merged, as a preview
    dir=${2:?preview DIR}
    read_study "$dir"
    collect "$dir"
    [ ${#COMPLETE[@]} -gt 0 ] || die "$dir holds no complete shard yet"
    exec kirveth-batch merge --partial "${COMPLETE[@]}"
    ;;

  resume)  # the complete shards checked, the missing and damaged ones rerun, then the merge
    dir=${2:?resume DIR}
    dir=$(cd -- "$dir" && pwd)
    read_study "$dir"
    for f in "${OUTPUTS[@]}"; do
      [ ! -e "$dir/$f" ] || { echo "slurm-shards: $dir holds its merged result already"; exit 0; }
    done
    command -v kirveth-batch >/dev/null || die "kirveth-batch is not on PATH here"
    task_states "$dir"
    busy=()
    for piece in "${!STATE[@]}"; do
      case "${STATE[$piece]}" in
        PENDING|RUNNING|CONFIGURING|COMPLETING|REQUEUED|RESIZING|SUSPENDED) busy+=("${TASK[$piece]}") ;;
      esac
    done
    [ $((${#busy[@]} + ${#MERGES[@]})) -eq 0 ] ||
      die "$dir has jobs that wait or run (${busy[*]} ${MERGES[*]}): resume once they have" \
          "ended (or scancel them), so that no shard runs twice at once"
    collect "$dir"
    set_aside_damaged "$dir"
    # The study's sbatch options, with this resume's KIRVETH_SBATCH, kept for later ones.
    settle_options
    printf '%s\n' "${SBATCH[@]}" > "$dir/sbatch"
    if [ -n "${KIRVETH_SPLIT:-}" ] && [ ${#TODO[@]} -gt 0 ]; then
      k=$KIRVETH_SPLIT
      [[ "$k" =~ ^[1-9][0-9]*$ && "$k" -ge 2 ]] || die "KIRVETH_SPLIT '$k' is not a count of 2 or more"
      for piece in "${TODO[@]}"; do
        echo "${piece%%:*} ${piece#*:} $k" >> "$dir/splits"
        echo "slurm-shards: $(piece_name "$piece") runs as parts $(( (${piece%%:*} - 1) * k + 1 ))" \
             "to $(( ${piece%%:*} * k )) of $(( ${piece#*:} * k ))"
      done
      read_study "$dir"
      mapfile -t SBATCH < "$dir/sbatch"
      collect "$dir"
    fi
    submit "$dir"
    ;;

  *)  # a new study
    # A batch job of its own (sbatch examples/slurm-shards.sh) would submit a study from a node.
    [ "${ENVIRONMENT:-}" != BATCH ] || die "run this script with bash, not sbatch: it submits the jobs itself"
    [ $# -le 1 ] || die "usage: bash $0 [DIR] | bash $0 status|resume|preview DIR"
    dir=${1:-kirveth-study-$(date +%Y%m%d-%H%M%S)}
    [[ "$dir" != *%* ]] || die "'$dir': Slurm would read its % as a pattern; name another folder"
    if [ -n "${KIRVETH_RUN:-}" ]; then read -ra RUN <<< "$KIRVETH_RUN"; fi
    N=${KIRVETH_SHARDS:-$N}
    [[ "$N" =~ ^[1-9][0-9]*$ ]] || die "KIRVETH_SHARDS '$N' is not a shard count"
    [ ! -e "$dir" ] || die "$dir exists: a study gets a new folder; name one that does not exist"
    command -v kirveth-batch >/dev/null ||
      die "kirveth-batch is not on PATH; the tasks get this shell's PATH"
    SBATCH=()
    settle_options
    mkdir -- "$dir"
    dir=$(cd -- "$dir" && pwd)
    mkdir "$dir/logs"
    printf '%s\n' "$N" "${RUN[@]}" > "$dir/study"
    printf '%s\n' "${SBATCH[@]}" > "$dir/sbatch"
    collect "$dir"
    submit "$dir"
    echo "the result, once merged: $dir/sweep.txt (and .csv, .svg, .json, shards.csv)"
    ;;
esac
