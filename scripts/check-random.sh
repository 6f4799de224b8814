#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The long-period random source (xoshiro) against the program's own one (classic), as
# kirveth-batch runs them: a statistical check, not part of the test command (about four CPU
# minutes; run it after a change to a source or to the reproduction).
#
# 1. A table of parameter points where both sources run many short series, short enough that
#    the program's source repeats no run (its distinct runs are counted and shown): the takeover
#    proportions and the mean takeover times of the two sources, and how many standard errors
#    apart they are (z; |z| below 2 at most points is what agreement looks like).
# 2. The neutral point (0, 0) at 200 sites over more than ten million independent runs of the
#    long source: the takeover proportion and its 95% Wilson interval beside the exact value
#    1 / (4 x sites) = 0.00125 (a neutral allele's frequency is a martingale, and every run
#    starts with one A1 among 4 x sites genes).
#
# Usage: bash scripts/check-random.sh [KIRVETH-BATCH]   (default: build/src/batch/kirveth-batch)
# KIRVETH_JOBS sets the series run at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
batch="${1:-build/src/batch/kirveth-batch}"
jobs="${KIRVETH_JOBS:-$(nproc)}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One point's CSV row, both sources: "sites d12,d11 series generations".
run_point() {
  local sites=$1 deviations=$2 series=$3 generations=$4
  for source in classic xoshiro; do
    "$batch" --seed 1 --series "$series" --generations "$generations" --sites "$sites" \
      --deviations "$deviations" --random "$source" --jobs "$jobs" \
      --points "$work/$sites-$deviations-$source.csv" >/dev/null
  done
}

points=("200 2,4" "200 0,0" "200 0,4" "200 -2,4" "20 2,4" "20 0,4")
for p in "${points[@]}"; do
  read -r sites deviations <<<"$p"
  run_point "$sites" "$deviations" 2000 2000
done

echo "Takeover proportion and mean takeover time, classic against xoshiro (2,000 series of"
echo "2,000 generations each, seeds from 1); z = difference / its standard error; the classic"
echo "source's finished runs and how many of them were distinct (by their start states)."
printf '%6s %8s | %9s %9s %8s %6s | %9s %9s %6s | %9s %9s\n' sites D12,D11 classic xoshiro \
  "se diff" z "time cl" "time xo" z "cl runs" distinct
for p in "${points[@]}"; do
  read -r sites deviations <<<"$p"
  # The per-point file's columns by name, from its header.
  awk -F, -v sites="$sites" -v dev="$deviations" '
    FNR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    {
      k = (FILENAME ~ /classic/) ? "c" : "x"
      p[k] = $col["takeover_proportion"]; n[k] = $col["ended_runs"]
      t[k] = $col["mean_takeover_time"]; se[k] = $col["se_takeover_time"]
      runs[k] = $col["takeovers"] + $col["dieouts"] + $col["crashes"]
      distinct[k] = $col["distinct_runs"]
    }
    END {
      sp = sqrt(p["c"] * (1 - p["c"]) / n["c"] + p["x"] * (1 - p["x"]) / n["x"])
      zp = sp > 0 ? (p["x"] - p["c"]) / sp : 0
      st = sqrt(se["c"] ^ 2 + se["x"] ^ 2)
      zt = (st > 0 && t["c"] != "" && t["x"] != "") ? sprintf("%6.2f", (t["x"] - t["c"]) / st) : "     -"
      printf "%6s %8s | %9.5f %9.5f %8.5f %6.2f | %9s %9s %6s | %9d %9d\n", sites, dev, p["c"],
             p["x"], sp, zp, t["c"] == "" ? "-" : sprintf("%.2f", t["c"]),
             t["x"] == "" ? "-" : sprintf("%.2f", t["x"]), zt, runs["c"], distinct["c"]
    }' "$work/$sites-$deviations-classic.csv" "$work/$sites-$deviations-xoshiro.csv"
done

echo
echo "The neutral point at 200 sites, xoshiro, 40 series of 4,200,000 generations:"
"$batch" --seed 1 --series 40 --generations 4200000 --deviations 0,0 --jobs "$jobs" \
  --points "$work/neutral.csv" >/dev/null
awk -F, 'FNR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
  {
    printf "  %d ended runs, %d takeovers: proportion %.6f, 95%% Wilson interval %.6f to %.6f;\n",
           $col["ended_runs"], $col["takeovers"], $col["takeover_proportion"],
           $col["wilson_low"], $col["wilson_high"]
    exact = 1 / 800
    inside = ($col["wilson_low"] <= exact && exact <= $col["wilson_high"]) ? "inside" : "OUTSIDE"
    z = ($col["takeover_proportion"] - exact) / sqrt(exact * (1 - exact) / $col["ended_runs"])
    printf "  exact 1/(4 x 200) = %.6f: %s the interval (z = %.2f)\n", exact, inside, z
  }' "$work/neutral.csv"
