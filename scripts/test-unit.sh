#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The unit and end-to-end tests: builds build/ (the dev preset, through ccache where it is
# installed: the nowindow stage's trees then find most of their files compiled), runs them all
# through ctest. Arguments go to the configure.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t cache < <(bash scripts/compiler-cache.sh)
bash scripts/build.sh dev ${cache[@]+"${cache[@]}"} "$@"
ctest --preset dev -j "${KIRVETH_JOBS:-$(nproc)}"
