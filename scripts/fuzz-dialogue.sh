#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Random dialogues with the headless program: random replies (numbers, blanks, junk, long
# lines, Backspace, control bytes) to every prompt, restarts and quits at the preview, input
# that ends anywhere. Series that run are kept short (a site count ending in 01 or a single
# site, no pause between panels), so every case ends within seconds.
#
# Some cases are interrupted (SIGINT or SIGTERM) at a random moment after the first prompt.
#
# Each case must end with exit status 0 and nothing from a sanitizer on standard error,
# within its time limit; a case that reached the summary leaves exactly one analysis file,
# complete (CR LF line ends, the last byte "k"); any other case leaves none (an interrupted
# one may leave its complete report).
#
# Usage: fuzz-dialogue.sh PROGRAM [CASES [SEED [JOBS]]]   (defaults 300, the clock, 2)
# A failing case is kept with its input, output and errors, and named with its seed.
set -uo pipefail
prog=$(realpath "$1")
cases=${2:-300}
seed=${3:-$(date +%s)}
jobs=${4:-2}
limit=${KIRVETH_FUZZ_CASE_SECONDS:-120}
# For a sanitizer build: the system libraries' one-time leaks are not findings.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(realpath "$(dirname "$0")/../tests/sanitizers/lsan.supp")}
work=$(mktemp -d "${TMPDIR:-/tmp}/kirveth-dialogue.XXXXXX")
trap 'rm -rf "$work"' EXIT

pick() { local -n _list=$1; printf '%s' "${_list[RANDOM % ${#_list[@]}]}"; }

# Replies that run a series kept short, and replies of any kind.
# shellcheck disable=SC2034  # the lists are read through pick's name reference
{
short_sites=(201 -301 101 1 -1 2001 1001 " 401" "+601x" 0001 "00000000000000000000000301")
any_sites=("" 0 200 abc -2147483648 2147483647 99999999999999999999 " " "1e3" "-" "+" "12\b\b01")
deviations=("" "2 4" "5" "-2 -4" "0 0" "-100 -100" "-99.999 -50" "1e308 1e308" "-1e308 5"
            "nan inf" "inf -inf" "x y" "1e-320 4" "300 -150" "0x10 0x20" "2,4" "  7   -3  ")
short_delays=(0 -1 -0.5 "-1e308" "0e0" "-0 2" "  -3x")
any_delays=("" 2 abc nan inf 1e308 "0.001")
choices=("" c C r R q Q restart quit x " r" "  q" "\t" 1)
}

# A line of junk: random printable and control bytes, sometimes longer than the reply
# buffer; never a line end of its own.
junk() {
  local n=$((RANDOM % 60)) s="" c
  for ((i = 0; i < n; i++)); do
    c=$((RANDOM % 128))
    [ $c -eq 10 ] || [ $c -eq 13 ] || [ $c -eq 0 ] && c=32
    s+=$(printf "\\\\x%02x" $c)
  done
  printf '%s' "$s"
}

# One case's input on standard output: one or more series, then the summary's reply;
# the input may stop after any line. With "open", the reply that would end the program (the
# summary's, or q at the last preview) is left out.
make_case() {
  local lines=() series=$((1 + RANDOM % 3)) k
  for ((k = 0; k < series; k++)); do
    local runs=$((RANDOM % 2)) last=$((k == series - 1))
    if [ $runs -eq 1 ]; then
      lines+=("$(pick short_sites)")
    elif [ $((RANDOM % 4)) -eq 0 ]; then
      lines+=("$(junk)")
    else
      lines+=("$(pick any_sites)")
    fi
    [ $((RANDOM % 5)) -eq 0 ] && lines+=("$(junk)") || lines+=("$(pick deviations)")
    if [ $runs -eq 1 ]; then lines+=("$(pick short_delays)"); else lines+=("$(pick any_delays)"); fi
    if [ $last -eq 1 ] && [ $runs -eq 1 ]; then
      local c; c=$(pick choices)
      case "$c" in r|R|restart|" r") c="" ;; esac
      [ "${1:-}" = open ] && case "$c" in q|Q|quit|"  q") c="" ;; esac
      lines+=("$c")
    elif [ $last -eq 1 ]; then
      [ "${1:-}" = open ] || lines+=("$( ((RANDOM % 2)) && echo q || echo Q)")
    else
      lines+=("$( ((RANDOM % 2)) && echo r || echo R)")
    fi
  done
  # shellcheck disable=SC2015  # echo does not fail
  [ "${1:-}" = open ] || lines+=("$( ((RANDOM % 3)) && echo "" || junk)")
  local keep=${#lines[@]}
  ((RANDOM % 4 == 0)) && keep=$((RANDOM % (${#lines[@]} + 1)))
  for ((k = 0; k < keep; k++)); do printf '%b\n' "${lines[k]}"; done
}

# Runs one case in its own folder; prints nothing when it passed.
run_case() {
  local dir=$1 rc why="" signalled=""
  if [ -e "$dir/signal" ]; then
    # SIGINT or SIGTERM (passed on by timeout, once: --foreground keeps it from sending it to
    # its process group as well) at a random moment after the first prompt showed, when the
    # program's handlers are in place: it ends as when its window closes.
    # Its input stays open after the replies (made without the one that would end the
    # program), so that it is still running or waiting when the signal comes.
    local sig ms pid feed
    read -r sig ms <"$dir/signal"
    mkfifo "$dir/fifo"
    (cd "$dir/run" && KIRVETH_HEADLESS=1 exec timeout --foreground -s KILL "$limit" "$prog" <"$dir/fifo" >"$dir/out" 2>"$dir/err") &
    pid=$!
    exec {feed}>"$dir/fifo"
    cat "$dir/in" >&$feed
    for ((t = 0; t < 500; t++)); do
      grep -q 'Number of nesting sites' "$dir/out" 2>/dev/null && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.01
    done
    sleep "$(printf '0.%03d' "$ms")"
    kill -s "$sig" $pid 2>/dev/null && signalled=$sig
    wait $pid
    rc=$?
    exec {feed}>&-
  else
    (cd "$dir/run" && KIRVETH_HEADLESS=1 exec timeout -s KILL "$limit" "$prog" <"$dir/in" >"$dir/out" 2>"$dir/err")
    rc=$?
  fi
  if [ $rc -eq 137 ]; then why="did not end within $limit s"
  elif [ $rc -ne 0 ]; then why="exit status $rc"
  elif grep -qE 'runtime error|Sanitizer|ERROR:' "$dir/err"; then why="a sanitizer report"
  else
    local files; files=$(ls -A "$dir/run")
    if grep -q 'Type return to quit\.' "$dir/out"; then
      if [ "$files" != 1000 ]; then why="reached the summary but left '$files'"
      elif [ "$(tail -c 1 "$dir/run/1000")" != k ]; then why="the analysis file does not end in k"
      elif [ "$(($(grep -c $'\r$' "$dir/run/1000") + 1))" -ne "$(grep -c '' "$dir/run/1000")" ]; then
        why="a line of the analysis file does not end in CR LF"
      fi
      touch "$dir/summary"
    elif [ -n "$files" ] && { [ -z "$signalled" ] || [ "$files" != 1000 ]; }; then
      # An interrupt may come between the report and the summary; the report is then whole.
      why="left '$files' without reaching the summary"
    elif [ -n "$files" ] && [ "$(tail -c 1 "$dir/run/1000")" != k ]; then
      why="an interrupted run left an incomplete analysis file"
    fi
  fi
  [ -z "$why" ] && return 0
  echo "$why"
  return 1
}

RANDOM=$seed
for ((n = 1; n <= cases; n++)); do
  mkdir -p "$work/$n/run"
  if ((RANDOM % 6 == 0)); then
    echo "$( ((RANDOM % 2)) && echo INT || echo TERM) $((RANDOM % 400))" >"$work/$n/signal"
    make_case open >"$work/$n/in"
  else
    make_case >"$work/$n/in"
  fi
done

failed=0
for ((n = 1; n <= cases; n++)); do
  ( why=$(run_case "$work/$n") || { echo "case $n: $why" >"$work/$n/failed"; } ) &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
done
wait
for ((n = 1; n <= cases; n++)); do
  if [ -e "$work/$n/failed" ]; then
    failed=$((failed + 1))
    keep="${TMPDIR:-/tmp}/kirveth-dialogue-failed-$seed-$n"
    rm -rf "$keep"; cp -r "$work/$n" "$keep"
    echo "FAIL $(cat "$work/$n/failed") (seed $seed; input, output and errors in $keep)" >&2
    head -c 2000 "$work/$n/err" >&2
  fi
done
reached=$(find "$work" -maxdepth 2 -name summary | wc -l)
interrupted=$(find "$work" -maxdepth 2 -name signal | wc -l)
echo "dialogue fuzz: $cases cases ($interrupted interrupted), seed $seed, $reached reached the summary, $failed failed" >&2
[ $failed -eq 0 ]
