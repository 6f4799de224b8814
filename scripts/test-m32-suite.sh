#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The test suite as 32-bit code, as a Debian build on i386 runs it (without the kit, whose
# libraries multilib does not have): GoogleTest built from Debian's sources
# (/usr/src/googletest) with -m32 into build-m32-suite/googletest once, then the m32-suite
# preset's tree (the engine, kirveth-batch, the theory, the lesson and their tests) built and
# run through ctest. A few minutes: run only when named.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${KIRVETH_JOBS:-$(nproc)}"
mapfile -t cache < <(bash scripts/compiler-cache.sh)
gtest=$PWD/build-m32-suite/googletest
if [ ! -f "$gtest/lib/libgtest_main.a" ]; then
  cmake -S /usr/src/googletest -B build-m32-suite/googletest-build -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_INSTALL_PREFIX="$gtest" \
    ${cache[@]+"${cache[@]}"} >/dev/null
  cmake --build build-m32-suite/googletest-build -j "$jobs" >/dev/null
  cmake --install build-m32-suite/googletest-build >/dev/null
fi
cmake --preset m32-suite ${cache[@]+"${cache[@]}"} "$@" >/dev/null
cmake --build --preset m32-suite -j "$jobs" >/dev/null
ctest --preset m32-suite -j "$jobs"
