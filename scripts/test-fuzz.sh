#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The fuzzers: each libFuzzer harness for a fixed time from its corpus in tests/fuzz/corpus
# (new finds go to build-asan/corpus, the corpus in the repository is only read), as many at
# once as there are jobs, then random dialogues with the headless program. Everything is
# built with clang under AddressSanitizer and UndefinedBehaviorSanitizer, in the sanitizer
# stage's tree (build-asan/, whose code carries libFuzzer's coverage instrumentation too):
# where that stage ran first, only what it has not built is built here.
#
# KIRVETH_FUZZ_SECONDS (default 15) is each harness's time, KIRVETH_DIALOGUE_CASES (default
# 300) the number of dialogues; scripts/fuzz-dialogue.sh alone runs longer by hand.
# Arguments go to the configure (e.g. -DCMAKE_COMPILE_WARNING_AS_ERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${KIRVETH_JOBS:-$(nproc)}
[ "$jobs" -gt 4 ] && jobs=4
seconds=${KIRVETH_FUZZ_SECONDS:-15}
cases=${KIRVETH_DIALOGUE_CASES:-300}
start=$SECONDS

export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
tree=build-asan
cmake --preset asan "$@" >/dev/null
cmake --build "$tree" -j "$jobs" --target fuzz_replies fuzz_batch_options fuzz_merge \
  fuzz_shard_numbers fuzz_program_options kirveth >/dev/null
echo "fuzz: build $((SECONDS - start)) s" >&2

# One harness for its time; its log in $tree/fuzz_HARNESS.log, a failure's input in
# $tree/crash-HARNESS-*.
fuzz() {
  local harness=$1 found="$tree/corpus/$1"
  mkdir -p "$found"
  # A shard document of a small run is a few kilobytes; a command line or replies far less.
  local max_len=1024
  [ "$harness" = merge ] && max_len=8192
  local status=0
  "$tree/tests/fuzz/fuzz_$harness" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=0 \
    -artifact_prefix="$tree/crash-$harness-" \
    "$found" "tests/fuzz/corpus/$harness" >"$tree/fuzz_$harness.log" 2>&1 || status=$?
  echo "$status" >"$tree/fuzz_$harness.status"
}
# Each harness is one process on one core: with two cores, two run at once for the same time.
harnesses=(replies batch_options merge shard_numbers program_options)
pids=() failed=0
for harness in "${harnesses[@]}"; do
  rm -f "$tree/fuzz_$harness.status"
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
  fuzz "$harness" &
  pids+=($!)
done
wait "${pids[@]}"
for harness in "${harnesses[@]}"; do
  if [ "$(cat "$tree/fuzz_$harness.status" 2>/dev/null)" = 0 ]; then
    echo "fuzz: $harness $(grep -o 'Done [0-9]* runs' "$tree/fuzz_$harness.log" | tail -n 1)" >&2
  else
    failed=1
    tail -n 60 "$tree/fuzz_$harness.log" >&2
    echo "fuzz: $harness failed; the input is $tree/crash-$harness-*" >&2
  fi
done
[ "$failed" -eq 0 ] || exit 1

bash scripts/fuzz-dialogue.sh "$tree/src/control/kirveth" "$cases" "$(date +%s)" "$jobs"
echo "fuzz: done in $((SECONDS - start)) s" >&2
