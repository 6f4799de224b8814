#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The unit and end-to-end tests: builds build/ (the dev preset), runs them all through ctest.
# Arguments go to the configure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh dev "$@"
ctest --preset dev -j "${KIRVETH_JOBS:-$(nproc)}"
