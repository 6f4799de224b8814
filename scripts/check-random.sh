#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The two random sources of kirveth-batch, the long-period one (xoshiro) and the program's own
# (classic), each against values known without either's short series: a statistical check,
# not part of the test command (about two CPU minutes; run it after a change to a source, to
# the reproduction or to the generation loop).
#
# Comparing the two sources with each other would hide a bias they share, such as the one of
# leaving out the run that a budget cuts off (the longer a run, the likelier it is that one,
# and long runs are mostly takeovers). So each is compared with values that no short series
# made:
#
# 1. At several parameter points, the takeover proportion and the mean takeover time of many
#    short series (2,000 of 2,000 generations each) against those of long series of the long
#    source (16 of 2,000,000 generations: the effect of a cut-off run is then below 1e-5). The
#    long source finishes each series' last run, so its short series must agree (|z| below 2 at
#    most points is what agreement looks like; at -2,4, with some tens of takeovers, z is
#    rough). The classic source keeps the program's rule and cuts that run off: its short
#    series are expected to fall short by about the effect kirveth-batch estimates from them
#    (the per-point file's cut_off_bias), and the last column shows how far they are once that
#    is taken off (within 1.5 standard errors at every point here).
# 2. The neutral point (0, 0) at 200 sites, where the takeover chance is exactly the starting
#    share 1 / (4 x sites) = 0.00125 (a neutral allele's frequency is a martingale, and every
#    run starts with one A1 among 4 x sites genes), and the mean takeover time of diffusion
#    theory, -4 Ne (1 - p) ln(1 - p) / p = 1599.0 generations with Ne = 2 x sites (an
#    approximation to this model). The long source over more than ten million runs; the
#    classic one over series long enough that a cut-off run moves neither value by a tenth of
#    a standard error (5 of 200,000 generations: 1,000,000 generations, few enough that its
#    runs do not repeat, and so only some 60,000 runs: its interval is wide, some 12% of the
#    value either side, and with seed 1 its lower end, 0.00126, lies just above 0.00125:
#    90 takeovers of 58,161 runs, z = 2.0, as one check in twenty is expected to).
#
# Usage: bash scripts/check-random.sh [KIRVETH-BATCH]   (default: build/src/batch/kirveth-batch)
# KIRVETH_JOBS sets the series run at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
batch="${1:-build/src/batch/kirveth-batch}"
jobs="${KIRVETH_JOBS:-$(nproc)}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run of kirveth-batch into a per-point file: "NAME sites d12,d11 series generations source".
run() {
  local name=$1 sites=$2 deviations=$3 series=$4 generations=$5 source=$6
  "$batch" --seed 1 --series "$series" --generations "$generations" --sites "$sites" \
    --deviations "$deviations" --random "$source" --jobs "$jobs" \
    --points "$work/$name.csv" >/dev/null
}

points=("200 2,4" "200 0,0" "200 0,4" "200 -2,4" "20 2,4" "20 0,4")
for p in "${points[@]}"; do
  read -r sites deviations <<<"$p"
  run "$sites-$deviations-long" "$sites" "$deviations" 16 2000000 xoshiro
  run "$sites-$deviations-xoshiro" "$sites" "$deviations" 2000 2000 xoshiro
  run "$sites-$deviations-classic" "$sites" "$deviations" 2000 2000 classic
done

# The three files of a point, read by their columns' names, as "key value" lines.
read_point() {
  awk -F, '
    FNR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    {
      k = FILENAME; sub(/.*-/, "", k); sub(/\.csv$/, "", k)
      print k "_p", $col["takeover_proportion"]
      print k "_n", $col["ended_runs"]
      print k "_t", $col["mean_takeover_time"] == "" ? "-" : $col["mean_takeover_time"]
      print k "_se", $col["se_takeover_time"] == "" ? "-" : $col["se_takeover_time"]
      print k "_bias", $col["cut_off_bias"] == "" ? 0 : $col["cut_off_bias"]
    }' "$work/$1-long.csv" "$work/$1-xoshiro.csv" "$work/$1-classic.csv"
}

echo "1. Short series (2,000 of 2,000 generations, seeds from 1) against long series of the long"
echo "   source (16 of 2,000,000 generations); z = (short - long) / the standard error of the"
echo "   difference; the classic source's expected effect of its cut-off runs, and its z less it."
echo
echo "Takeover proportion:"
printf '%6s %8s | %9s %9s | %9s %6s | %9s %6s %9s %6s\n' sites D12,D11 long se xoshiro z \
  classic z effect "z less"
for p in "${points[@]}"; do
  read -r sites deviations <<<"$p"
  read_point "$sites-$deviations" | awk -v sites="$sites" -v dev="$deviations" '
    { v[$1] = $2 }
    END {
      se = sqrt(v["long_p"] * (1 - v["long_p"]) / v["long_n"])
      z = 0; zc = 0; zb = 0
      sx = sqrt(v["long_p"] * (1 - v["long_p"]) / v["xoshiro_n"] + se ^ 2)
      sc = sqrt(v["long_p"] * (1 - v["long_p"]) / v["classic_n"] + se ^ 2)
      if (sx > 0) z = (v["xoshiro_p"] - v["long_p"]) / sx
      if (sc > 0) zc = (v["classic_p"] - v["long_p"]) / sc
      if (sc > 0) zb = (v["classic_p"] - v["classic_bias"] - v["long_p"]) / sc
      printf "%6s %8s | %9.6f %9.6f | %9.6f %6.2f | %9.6f %6.2f %9.6f %6.2f\n", sites, dev,
             v["long_p"], se, v["xoshiro_p"], z, v["classic_p"], zc, v["classic_bias"], zb
    }'
done
echo
echo "Mean takeover time (generations):"
printf '%6s %8s | %9s %9s | %9s %6s | %9s %6s\n' sites D12,D11 long se xoshiro z classic z
for p in "${points[@]}"; do
  read -r sites deviations <<<"$p"
  read_point "$sites-$deviations" | awk -v sites="$sites" -v dev="$deviations" '
    { v[$1] = $2 }
    function z(k) {
      if (v[k "_t"] == "-" || v["long_t"] == "-" || v[k "_se"] == "-") return "     -"
      return sprintf("%6.2f", (v[k "_t"] - v["long_t"]) / sqrt(v[k "_se"] ^ 2 + v["long_se"] ^ 2))
    }
    function t(k) { return v[k "_t"] == "-" ? "        -" : sprintf("%9.2f", v[k "_t"]) }
    END {
      printf "%6s %8s | %s %9.2f | %s %s | %s %s\n", sites, dev, t("long"), v["long_se"],
             t("xoshiro"), z("xoshiro"), t("classic"), z("classic")
    }'
done

echo
echo "2. The neutral point at 200 sites against the exact takeover chance 1/(4 x 200) = 0.00125"
echo "   and the diffusion's mean takeover time, 1599.0 generations:"
run neutral-xoshiro 200 0,0 40 4200000 xoshiro
run neutral-classic 200 0,0 5 200000 classic
for source in xoshiro classic; do
  awk -F, -v source="$source" 'FNR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    {
      exact = 1 / 800; diffusion = 1599.0
      n = $col["ended_runs"]; p = $col["takeover_proportion"]
      inside = ($col["wilson_low"] <= exact && exact <= $col["wilson_high"]) ? "inside" : "OUTSIDE"
      printf "  %s, %d series of %d generations: %d ended runs, %d takeovers\n", source,
             $col["series"], $col["budget"], n, $col["takeovers"]
      printf "    proportion %.6f, 95%% Wilson interval %.6f to %.6f: the exact value %s it (z = %.2f)\n",
             p, $col["wilson_low"], $col["wilson_high"], inside, (p - exact) / sqrt(exact * (1 - exact) / n)
      if ($col["distinct_runs"] != "" && $col["distinct_runs"] != n)
        printf "    only %d of its runs distinct: the source repeated runs\n", $col["distinct_runs"]
      if ($col["cut_off_bias"] != "")
        printf "    expected effect of its cut-off runs on the proportion %.2e (%.2f standard errors)\n",
               $col["cut_off_bias"], $col["cut_off_bias"] / sqrt(exact * (1 - exact) / n)
      if ($col["mean_takeover_time"] != "")
        printf "    mean takeover time %.1f, standard error %.1f: %.2f standard errors from 1599.0\n",
               $col["mean_takeover_time"], $col["se_takeover_time"],
               ($col["mean_takeover_time"] - diffusion) / $col["se_takeover_time"]
    }' "$work/neutral-$source.csv"
done
