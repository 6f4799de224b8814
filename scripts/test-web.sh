#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The browser edition's tests: builds it (build-web/ and its SIMD build, build-web-simd/),
# runs the engine's tests on the SIMD build under node, and drives the page in Debian's
# headless Chromium and in Firefox ESR against the native program in build/ (built here
# where the unit stage has not). The two browsers and the engine's tests run at once (much
# of a browser test's time is spent waiting on the page), each into a log of its own, shown
# in turn once all three have ended.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh dev "$@" >/dev/null
bash scripts/deps.sh web-test
bash scripts/web build
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
logs=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$logs"' EXIT

# Both browsers, whichever fails.
for browser in chromium firefox; do
  (cd tests/web && KIRVETH_BROWSER=$browser node --test) >"$logs/$browser" 2>&1 &
  pids+=($!)
done
# The engine's reference series and the SIMD path against the scalar one, under node on the
# browser's SIMD build (emscripten's output for node wants node's own fetch left off).
{
  cmake -B build-web-simd -DKIRVETH_WASM_TESTS=ON >/dev/null &&
    cmake --build build-web-simd -j "${KIRVETH_JOBS:-$(nproc)}" --target wasm_engine_tests &&
    node --no-experimental-fetch build-web-simd/tests/wasm/wasm_engine_tests.js --gtest_brief=1
} >"$logs/engine" 2>&1 &
pids+=($!)

status=0
for i in 0 1 2; do
  wait "${pids[i]}" || status=1
done
pids=()
echo "engine tests on the browser's SIMD build, under node"
cat "$logs/engine"
for browser in chromium firefox; do
  echo "browser tests in $browser"
  cat "$logs/$browser"
done
exit $status
