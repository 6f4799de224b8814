#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes sure the Debian packages that the build (run), the browser edition (web), its tests
# (web-test), the Debian package and its checks (package), the package's tests in a fresh
# Debian system (package-test), the style stage's linters (style), or the build and all the
# tests (test) need are installed. As root it installs what is missing with apt-get; otherwise
# it names the missing packages and stops. For web-test and test it then installs the npm
# packages puppeteer-core and axe-core into tests/web/ from its lockfile, and for style and
# test ESLint into tests/lint/ from its lockfile, where they are missing.
set -euo pipefail

run_pkgs=(cmake g++ make pkg-config libsdl2-dev libsdl2-ttf-dev libfontconfig-dev libx11-dev
          fonts-liberation2 libpng-dev libcli11-dev nlohmann-json3-dev libcairo2-dev)
# The catalogs of the program's languages are compiled with gettext's msgfmt.
run_pkgs+=(gettext)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-apps x11-utils libx11-dev
           libxml2-utils parallel)
# The fresh-machine stage (scripts/test-fresh.sh) makes a minimal Debian root.
test_pkgs+=(debootstrap)
# The sanitizer builds and the fuzzers: clang with its runtimes, llvm-symbolizer for reports.
test_pkgs+=(clang libclang-rt-14-dev llvm)
# The m32 stage: the engine and kirveth-batch compiled as 32-bit code, and jq to compare their
# JSON documents.
test_pkgs+=(g++-multilib jq)
# The style stage: the sources' layout, and the linters of the scripts and of the C++ (clang
# for the compile commands clang-tidy reads).
style_pkgs=(clang-format shellcheck clang-tidy clang)
test_pkgs+=("${style_pkgs[@]}")
# The languages' tests: locales made from the locale sources (localedef) into a test's folder.
test_pkgs+=(locales)
# The unit and nowindow stages' GCC trees share what they compile alike through ccache.
test_pkgs+=(ccache)
# The cluster stage: a one-node Slurm with munge, sshd and ssh for GNU parallel, jq to compare
# JSON documents.
test_pkgs+=(slurm-wlm munge openssh-server openssh-client jq)
package_pkgs=(build-essential dpkg-dev debhelper lintian desktop-file-utils appstream man-db)
# The test suite that the package's build runs (its Build-Depends marked <!nocheck>).
package_pkgs+=(libgtest-dev libxml2-utils parallel)
# The package in a fresh Debian system (scripts/test-debian.sh).
package_test_pkgs=(debootstrap piuparts autopkgtest)
# The browser edition is built with emscripten (which runs on node) and tested in Chromium
# and Firefox.
web_pkgs=(emscripten)
web_test_pkgs=(chromium firefox-esr)

want=("${run_pkgs[@]}")
case "${1:-run}" in
  web) want+=("${web_pkgs[@]}") ;;
  web-test) want+=("${web_pkgs[@]}" "${web_test_pkgs[@]}") ;;
  package) want+=("${package_pkgs[@]}") ;;
  package-test) want+=("${package_pkgs[@]}" "${package_test_pkgs[@]}") ;;
  style) want+=("${style_pkgs[@]}") ;;
  test) want+=("${test_pkgs[@]}" "${package_pkgs[@]}" "${package_test_pkgs[@]}" "${web_pkgs[@]}"
               "${web_test_pkgs[@]}") ;;
esac

# Each package once, though several lists name it.
declare -A seen=()
missing=()
for p in "${want[@]}"; do
  [ -n "${seen[$p]:-}" ] && continue
  seen[$p]=1
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node and npm: Debian's, unless a node with its npm is installed already.
case "${1:-run}" in web|web-test|style|test) needs_node=1 ;; *) needs_node=0 ;; esac
if [ "$needs_node" = 1 ] && ! { command -v node && command -v npm; } >/dev/null; then
  for p in nodejs npm; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
fi
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser tests drive Chromium and Firefox through puppeteer-core and check the page
# with axe-core, as the lockfile pins them, kept inside the project.
case "${1:-run}" in
  web-test|test)
    web_tests="$(dirname "$0")/../tests/web"
    if [ ! -f "$web_tests/node_modules/puppeteer-core/package.json" ] ||
       [ ! -f "$web_tests/node_modules/axe-core/axe.min.js" ]; then
      (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error)
    fi ;;
esac
# The style stage lints the page's, the tests' and the benchmarks' JavaScript with ESLint, as
# its lockfile pins it.
case "${1:-run}" in
  style|test)
    lint="$(dirname "$0")/../tests/lint"
    if [ ! -f "$lint/node_modules/eslint/package.json" ] ||
       [ ! -f "$lint/node_modules/globals/package.json" ]; then
      (cd "$lint" && npm ci --no-audit --no-fund --loglevel=error)
    fi ;;
esac
