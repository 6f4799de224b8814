#!/usr/bin/env bash
# Makes sure the Debian packages that the build (run), the browser edition (web), the Debian
# package and its checks (package), or the build and all the tests (test) need are
# installed. As root it installs what is missing with apt-get; otherwise it names the
# missing packages and stops.
set -euo pipefail

run_pkgs=(cmake g++ make pkg-config libsdl2-dev libsdl2-ttf-dev libfontconfig-dev
          fonts-liberation2 libpng-dev libcli11-dev nlohmann-json3-dev libcairo2-dev)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-apps libx11-dev
           libxml2-utils parallel)
# The sanitizer builds and the fuzzers: clang with its runtimes, llvm-symbolizer for reports.
test_pkgs+=(clang libclang-rt-14-dev llvm)
package_pkgs=(dpkg-dev lintian desktop-file-utils appstream man-db)
# The browser edition is built with emscripten (which runs on node) and tested in Chromium.
web_pkgs=(emscripten)
web_test_pkgs=(chromium)

want=("${run_pkgs[@]}")
case "${1:-run}" in
  web) want+=("${web_pkgs[@]}") ;;
  package) want+=("${package_pkgs[@]}") ;;
  test) want+=("${test_pkgs[@]}" "${package_pkgs[@]}" "${web_pkgs[@]}" "${web_test_pkgs[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node and npm: Debian's, unless a node with its npm is installed already.
if { [ "${1:-run}" = web ] || [ "${1:-run}" = test ]; } && ! { command -v node && command -v npm; } >/dev/null; then
  for p in nodejs npm; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
