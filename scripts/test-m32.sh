#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# kirveth-batch as 32-bit code against the 64-bit build's: the engine and kirveth-batch alone
# compiled with -m32 (Debian's multilib) in build-m32/, where the compiler has no 128-bit
# integers and the engine uses its pair of 64-bit words, then the same short series from both
# programs, which must give the same outputs byte for byte, times aside: the summary, the JSON
# document, the per-run and per-point rows and the analysis files, from both random sources
# and both reproduction paths, the exact picks of a population above 2048, and shards made by
# one build and merged by the other. Builds build/'s kirveth-batch where the unit stage has not.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
jobs="${KIRVETH_JOBS:-$(nproc)}"
mapfile -t cache < <(bash scripts/compiler-cache.sh)
fail() { echo "m32: FAILED: $*" >&2; exit 1; }

for preset in dev m32; do
  if ! cmake --preset "$preset" ${cache[@]+"${cache[@]}"} "$@" >/dev/null ||
     ! cmake --build --preset "$preset" -j "$jobs" --target kirveth-batch >/dev/null; then
    fail "the $preset build of kirveth-batch"
  fi
done
declare -A program=([64]=$PWD/build/src/batch/kirveth-batch [32]=$PWD/build-m32/src/batch/kirveth-batch)
# The ELF class byte: 1 for 32-bit code, 2 for 64-bit.
[ "$(od -An -tu1 -j4 -N1 "${program[32]}" | tr -d ' ')" = 1 ] || fail "build-m32's program is not 32-bit code"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# Times (and the shard's checksum over them) are the only outputs that may differ, but for the
# last digits of the theory's values in JSON: they come from the C library's exp, expm1, log1p
# and erf, which the 32-bit x86 library computes otherwise (on the x87) than the 64-bit one,
# and neither rounds exactly; JSON shows them to 12 significant digits here. Everything drawn
# (counts, times, proportions, intervals, the state of the sources) must be the same to the
# bit.
untimed() {
  case $1 in
    *.json) jq -S '
      def digits12: if . == 0 then 0 else
        pow(10; (fabs | log10 | floor) - 11) as $unit | (. / $unit | round) * $unit end;
      walk(if type == "object" and has("theory") then
             .theory |= walk(if type == "number" then digits12 else . end) else . end)
      | del(.timing) | del(.series[]?.seconds) | del(.checksum)' "$1" ;;
    *) grep -av -e '^speed:' -e ' date = ' -e ' total time' "$1" ;;
  esac
}
# run CASE [VAR=VALUE...] -- ARGUMENTS...: the case in $work/BITS/CASE with both programs, its
# standard output as out (out.json with --json).
run() {
  local name=$1 bits out; shift
  local vars=()
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  out=out.txt
  case " $* " in *" --json "* | *" --shard "*) out=out.json ;; esac
  for bits in 64 32; do
    mkdir -p "$work/$bits/$name"
    (cd "$work/$bits/$name" && env ${vars[@]+"${vars[@]}"} "${program[$bits]}" "$@" >"$out") ||
      { echo "m32: FAILED: $name: the $bits-bit program failed" >&2; failed=$((failed + 1)); return; }
  done
  compare "$name"
}
compare() {  # compare CASE: every file of the case, from both programs
  local name=$1 f differ=0
  while IFS= read -r f; do
    [ -f "$work/32/$name/$f" ] || { echo "    $f: not made by the 32-bit program"; differ=1; continue; }
    diff <(untimed "$work/64/$name/$f") <(untimed "$work/32/$name/$f") >"$work/diff" ||
      { echo "    $f:"; head -n 20 "$work/diff" | sed 's/^/      /'; differ=1; }
  done < <(cd "$work/64/$name" && find . -type f | sort)
  if [ "$differ" -eq 0 ]; then
    passed=$((passed + 1))
  else
    echo "m32: FAILED: $name: the 32-bit program's outputs differ from the 64-bit one's" >&2
    failed=$((failed + 1))
  fi
}

# The program's generator: three series of 200 sites (the first one is also a reference
# series of tests/vectors), their analysis files, and a sweep that takes in one site and
# neutral alleles.
run classic -- --random classic --seed 777 --sites 200 --generations 20000 --series 3 \
  --report . --runs runs.csv --points points.csv
run classic-sweep -- --random classic --seed 4242 --sites 1 300 --deviations 0,0 5,10 \
  --generations 20000 --json --points points.csv
# The long source, whose streams are 128-bit jumps, along both reproduction paths.
for path in scalar avx2; do
  run "xoshiro-$path" KIRVETH_REPRODUCTION=$path -- --random xoshiro --engine draws --seed 7 \
    --series 4 --generations 100000 --json --runs runs.csv
done
# A population of up to 6,000, where a pick among more than 1,024 of one sex reads its draw
# exactly only with the long source, now and then with a second draw.
run xoshiro-large -- --random xoshiro --engine draws --seed 99 --sites 3000 --deviations 1,2 \
  --series 2 --generations 3000 --runs runs.csv --points points.csv
# The counts engine, whose samplers compute in double precision with the engine's own log, exp
# and log1p (where the x87 may still move a last bit of an intermediate result): from 200 sites
# (the table of log-factorials) to 200,000 (the forms without it), heavily truncated families
# too.
run counts -- --random xoshiro --engine counts --seed 5 --sites 200 200000 --deviations 2,4 \
  150,160 --series 2 --generations 20000 --json --runs runs.csv --points points.csv
# Shards of one run made by each program and merged by the other: one result.
shards=(--random xoshiro --seed 11 --series 4 --generations 30000)
run shard-1 -- "${shards[@]}" --shard 1/2
run shard-2 -- "${shards[@]}" --shard 2/2
for bits in 64 32; do
  other=$((96 - bits))
  mkdir -p "$work/$bits/merged"
  (cd "$work/$bits/merged" &&
     "${program[$bits]}" merge --points points.csv "$work/$other/shard-1/out.json" \
       "$work/$other/shard-2/out.json" >out.txt) ||
    { echo "m32: FAILED: the $bits-bit merge of the other program's shards" >&2; failed=$((failed + 1)); }
done
compare merged

echo "m32: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
