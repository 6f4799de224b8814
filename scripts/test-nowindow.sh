#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The build without the window, in two forms:
#   - build-nowindow/: KIRVETH_WINDOW=OFF and KIRVETH_PICTURES=OFF with pkg-config pointed at
#     an empty folder, so that no module of the system is found (SDL2, SDL2_ttf, fontconfig,
#     libpng, Cairo): the engine, kirveth-batch and their tests must configure, build and pass,
#     kirveth-batch must link none of those libraries (its tests there include --plot
#     refused, with no file made);
#   - build-headless/: KIRVETH_WINDOW=OFF with the kit's libraries: the kit links without its
#     window presenter and kirveth runs a short series headless.
# Both through ccache where it is installed: what they compile as build/ does is not compiled
# again.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${KIRVETH_JOBS:-$(nproc)}"
mapfile -t cache < <(bash scripts/compiler-cache.sh)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The preset points pkg-config at a folder that does not exist: no module of the system is
# found.
rm -f build-nowindow/CMakeCache.txt
cmake --preset nowindow ${cache[@]+"${cache[@]}"} "$@" >/dev/null
cmake --build --preset nowindow -j "$jobs"
if [ -e build-nowindow/src/kit ] || [ -e build-nowindow/src/control/kirveth ]; then
  echo "test-nowindow: the kit was built although its libraries were hidden" >&2
  exit 1
fi
if cmake --build build-nowindow --target help | grep -q kirveth_pictures; then
  echo "test-nowindow: the pictures were built although they were left out" >&2
  exit 1
fi
batch="$PWD/build-nowindow/src/batch/kirveth-batch"
if ldd "$batch" | grep -Ei 'sdl|cairo|fontconfig|png'; then
  echo "test-nowindow: kirveth-batch links a library of the window or of the pictures" >&2
  exit 1
fi
# The slow tests (the whole default series) compile as in build/, whose unit stage runs them.
ctest --preset nowindow -j "$jobs" -LE slow

cmake --preset headless ${cache[@]+"${cache[@]}"} "$@" >/dev/null
cmake --build --preset headless -j "$jobs" --target kirveth
program="$PWD/build-headless/src/control/kirveth"
if nm -D --undefined-only "$program" | grep -q SDL_CreateWindow; then
  echo "test-nowindow: kirveth has a window presenter although it was left out" >&2
  exit 1
fi
# A short series headless (201 sites: 20,000 generations), its analysis file written.
(cd "$work" && printf '201\n\n0\n\n\n' | KIRVETH_HEADLESS=1 "$program" >out 2>err) || {
  echo "test-nowindow: kirveth failed headless" >&2
  cat "$work/err" >&2
  exit 1
}
[ -s "$work/1000" ] || { echo "test-nowindow: no analysis file from kirveth" >&2; exit 1; }
# Asked for a window, it says that this build has none and ends with status 1.
status=0
(cd "$work" && KIRVETH_HEADLESS=0 "$program" </dev/null >out 2>err) || status=$?
if [ "$status" -ne 1 ] || ! grep -q "This build has no window backend" "$work/err"; then
  echo "test-nowindow: kirveth without a window presenter: status $status" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "test-nowindow: passed"
