#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The fuzzers: each libFuzzer harness for a fixed time from its corpus in tests/fuzz/corpus
# (new finds go to build-fuzz, the corpus in the repository is only read), then random
# dialogues with the headless program. Everything built with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer.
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
cmake --preset fuzz "$@" >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_replies fuzz_batch_options fuzz_merge \
  fuzz_program_options kirveth >/dev/null
echo "fuzz: build $((SECONDS - start)) s" >&2

for harness in replies batch_options merge program_options; do
  found="build-fuzz/corpus/$harness"
  mkdir -p "$found"
  # A shard document of a small run is a few kilobytes; a command line or replies far less.
  max_len=1024
  [ "$harness" = merge ] && max_len=8192
  if ! "build-fuzz/tests/fuzz/fuzz_$harness" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=0 \
        -artifact_prefix="build-fuzz/crash-$harness-" \
        "$found" "tests/fuzz/corpus/$harness" >"build-fuzz/fuzz_$harness.log" 2>&1; then
    tail -n 60 "build-fuzz/fuzz_$harness.log" >&2
    echo "fuzz: $harness failed; the input is build-fuzz/crash-$harness-*" >&2
    exit 1
  fi
  echo "fuzz: $harness $(grep -o 'Done [0-9]* runs' "build-fuzz/fuzz_$harness.log" | tail -n 1)" >&2
done

bash scripts/fuzz-dialogue.sh build-fuzz/src/control/kirveth "$cases" "$(date +%s)" "$jobs"
echo "fuzz: done in $((SECONDS - start)) s" >&2
