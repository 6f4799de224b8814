#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds the tree of a preset of CMakePresets.json: dev (build/ with the tests
# and the benchmarks) when none is named. Arguments that begin with -D go to the configure.
#   bash scripts/build.sh [PRESET] [-DNAME=VALUE...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=dev
case "${1:-}" in "" | -D*) ;; *) preset=$1; shift ;; esac
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" -j "${KIRVETH_JOBS:-$(nproc)}"
