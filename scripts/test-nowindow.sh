#!/usr/bin/env bash
# The build without the window, in two forms:
#   - build-nowindow/: KIRVETH_WINDOW=OFF with pkg-config pointed at a folder that holds every
#     module of the system but SDL2 and SDL2_ttf, so that the kit cannot be found: the engine,
#     kirveth-batch (with Cairo for its pictures) and their tests must configure, build and
#     pass;
#   - build-headless/: KIRVETH_WINDOW=OFF with the kit's libraries: the kit links without its
#     window presenter and kirveth runs a short series headless.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${KIRVETH_JOBS:-$(nproc)}"
modules=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$modules" "$work"' EXIT

# Every pkg-config module but SDL2's, first one of each name as pkg-config would find it.
IFS=: read -ra pc_dirs <<<"$(pkg-config --variable pc_path pkg-config)"
for dir in "${pc_dirs[@]}"; do
  for pc in "$dir"/*.pc; do
    [ -e "$pc" ] || continue
    name=$(basename "$pc")
    case "$name" in sdl2.pc | SDL2_ttf.pc) continue ;; esac
    [ -e "$modules/$name" ] || ln -s "$pc" "$modules/$name"
  done
done

rm -f build-nowindow/CMakeCache.txt
PKG_CONFIG_LIBDIR="$modules" PKG_CONFIG_PATH="" \
  cmake -S . -B build-nowindow -DCMAKE_BUILD_TYPE=Release -DKIRVETH_WINDOW=OFF \
        -DBUILD_TESTING=ON "$@" >/dev/null
cmake --build build-nowindow -j "$jobs"
if [ -e build-nowindow/src/kit ] || [ -e build-nowindow/src/control/kirveth ]; then
  echo "test-nowindow: the kit was built although its libraries were hidden" >&2
  exit 1
fi
# Cairo brings fontconfig and libpng along for the pictures; SDL2 has no place here.
if ldd build-nowindow/src/batch/kirveth-batch | grep -Ei 'sdl'; then
  echo "test-nowindow: kirveth-batch links a library of the window" >&2
  exit 1
fi
(cd build-nowindow && ctest --output-on-failure -j "$jobs" --timeout 600)

cmake -S . -B build-headless -DCMAKE_BUILD_TYPE=Release -DKIRVETH_WINDOW=OFF \
      -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build build-headless -j "$jobs" --target kirveth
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
