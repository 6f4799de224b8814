#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The browser edition's tests: builds it (build-web/ and its SIMD build, build-web-simd/),
# runs the engine's tests on the SIMD build under node, then drives the page in Debian's
# headless Chromium and then Firefox ESR against the native program in build/ (built here
# where the unit stage has not).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh dev "$@" >/dev/null
bash scripts/deps.sh web-test
bash scripts/web build
# The engine's reference series and the SIMD path against the scalar one, under node on the
# browser's SIMD build (emscripten's output for node wants node's own fetch left off).
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
cmake -B build-web-simd -DKIRVETH_WASM_TESTS=ON >/dev/null
cmake --build build-web-simd -j "${JOBS:-$(nproc)}" --target wasm_engine_tests
status=0
echo "engine tests on the browser's SIMD build, under node"
node --no-experimental-fetch build-web-simd/tests/wasm/wasm_engine_tests.js --gtest_brief=1 || status=1
cd tests/web
# Both browsers, whichever fails.
for browser in chromium firefox; do
  echo "browser tests in $browser"
  KIRVETH_BROWSER=$browser node --test || status=1
done
exit $status
