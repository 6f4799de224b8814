#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the configure arguments that compile a tree's C and C++ through ccache, with its
# cache in build-ccache/ beside the trees and the paths under the repository taken relative,
# so that a file compiled alike in two trees (build/, build-nowindow/ and build-headless/
# share most of theirs) is compiled once. Prints nothing where ccache is not installed.
# The test stages use it for their GCC trees; the package is never built through it (its
# second build must show that a build of its own gives the same bytes).
#   cmake --preset PRESET $(bash scripts/compiler-cache.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v ccache >/dev/null || exit 0
launcher="/usr/bin/env;CCACHE_DIR=$PWD/build-ccache;CCACHE_BASEDIR=$PWD;ccache"
printf '%s\n' "-DCMAKE_C_COMPILER_LAUNCHER=$launcher" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher"
