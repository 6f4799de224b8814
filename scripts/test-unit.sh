#!/usr/bin/env bash
# The unit and end-to-end tests: builds build/ with the tests, runs them all through ctest.
# Arguments go to the configure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh -DBUILD_TESTING=ON "$@"
cd build
ctest --output-on-failure -j "${KIRVETH_JOBS:-$(nproc)}" --timeout 600
