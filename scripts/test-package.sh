#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a user gets it: built with `bash scripts/package` from its upstream
# tarball (which must hold the tree's files and no debian/), with the test suite run at
# build time, unpacked into a temporary root, its programs run from there (a short headless
# series with a fixed seed gives the same analysis file as the build tree's program, clock
# lines aside), the menu launcher started, and the package, desktop entry, metainfo and
# manual pages checked with Debian's own tools, the pages against the programs' help too.
# The package is built a second time in another folder, with another time zone and locale
# and without its tests (nocheck), and must come out byte for byte the same; with noopt its
# configuration must leave dpkg's -O0 last. Builds the build tree (build/) first where the
# unit stage has not.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
bash scripts/build.sh dev "$@" >/dev/null || { echo "package: FAILED: the build tree" >&2; exit 1; }
top=$PWD
passed=0 failed=0
check() {  # check NAME COMMAND...: runs the command, counts and reports the result
  local name=$1; shift
  local log; log=$(mktemp)
  if "$@" >"$log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "package: FAILED: $name" >&2
    sed 's/^/    /' "$log" >&2
  fi
  rm -f "$log"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! deb=$(bash scripts/package); then
  echo "package: FAILED: bash scripts/package" >&2
  echo "package: 0 passed, 1 failed"
  exit 1
fi
root=$work/root
dpkg-deb -x "$deb" "$root"
version=$(sed -n 's/^project(kirveth VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
debian_version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)

check "debian/changelog's upstream version is the project's" test "${debian_version%-*}" = "$version"
# The upstream tarball: the tree's files (as scripts/package takes them) under
# kirveth-VERSION/, and no debian/.
orig=build/package/kirveth_$version.orig.tar.xz
upstream_files() {
  local listed
  listed=$(tar -tJf "$orig" | grep -v '/$' | sed "s|^kirveth-$version/||" | sort) || return 1
  if grep -q '^debian/' <<<"$listed"; then echo "debian/ is in the upstream tarball"; return 1; fi
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    diff <(git ls-files --cached --others --exclude-standard | grep -v '^debian/' |
             while IFS= read -r f; do [ -e "$f" ] && printf '%s\n' "$f"; done | sort) \
         <(printf '%s\n' "$listed")
  fi
}
check "the upstream tarball holds the tree's files, without debian/" upstream_files
# The suite ran at build time (dh_auto_test), and passed.
check "the tests ran at build time" grep -q '^100% tests passed, 0 tests failed out of [1-9]' \
  build/package/build.log
# Reproducible: SOURCE_DATE_EPOCH comes from debian/changelog (dpkg-buildpackage sets it), and
# neither the build's folder nor the time zone nor the locale may show in what is built; nor
# may the tests, which the second build neither builds nor runs.
again=build/package-again/elsewhere
reproducible() {
  KIRVETH_PACKAGE_TREE=$again TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
    DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck bash scripts/package >/dev/null ||
    return 1
  ! grep -q 'tests passed' "$again/build.log" || { echo "nocheck ran the tests"; return 1; }
  local f
  for f in "kirveth_${debian_version}_$arch.deb" "kirveth-dbgsym_${debian_version}_$arch.deb" \
           "kirveth_$version.orig.tar.xz" "kirveth_$debian_version.debian.tar.xz" \
           "kirveth_$debian_version.dsc"; do
    cmp "build/package/$f" "$again/$f" || return 1
  done
  # The first build's package is the one scripts/package leaves in build/.
  cp build/package/"kirveth_${debian_version}_$arch.deb" "$deb"
}
check "two builds in different folders, the second without its tests, give the same files" \
  reproducible
rm -rf --one-file-system build/package-again
# noopt: the configuration that debian/rules makes compiles with dpkg's -O0 and no -O after it.
noopt() {
  local src=$work/noopt
  mkdir -p "$src"
  { tar -C "$src" --strip-components=1 -xJf "$orig" &&
      cp -R debian "$src/" &&
      (cd "$src" && DEB_BUILD_OPTIONS="noopt nocheck" debian/rules override_dh_auto_configure \
         >"$work/noopt.log" 2>&1); } || { cat "$work/noopt.log"; return 1; }
  local flags
  flags=$(grep -h '^CXX_FLAGS' "$src"/obj-*/src/engine/CMakeFiles/kirveth_engine.dir/flags.make) ||
    return 1
  echo "$flags"
  grep -q -- '-O0' <<<"$flags" && ! grep -Eq -- '-O0.* -O[1-9s]' <<<"$flags"
}
check "noopt: dpkg's -O0 stays the last optimisation" noopt

check "the package's name" test "$(basename "$deb")" = "kirveth_${debian_version}_$arch.deb"
# The shared libraries come from dpkg-shlibdeps, with versions.
check "computed library dependencies" sh -c \
  "dpkg-deb -f '$deb' Depends | grep -q 'libsdl2-2.0-0 (>= ' && dpkg-deb -f '$deb' Depends | grep -q 'libc6 (>= '"

check "kirveth --version" sh -c "test \"\$('$root/usr/bin/kirveth' --version)\" = 'kirveth $version'"
check "kirveth --help" sh -c "'$root/usr/bin/kirveth' --help | grep -q -- '--seed S'"
check "kirveth-batch --version" \
  sh -c "test \"\$('$root/usr/bin/kirveth-batch' --version)\" = 'kirveth-batch $version'"

# The same short series (201: 200 sites, 20,000 generations) with the same seed from the
# packaged program and from the build tree's: the same analysis file but for its date and
# time line and its time and rate line.
series() {  # series PROGRAM DIR
  mkdir -p "$2" && (cd "$2" && printf '201\n\n0\n\n\n' | "$1" --headless --seed 4242 >/dev/null)
}
without_clock() { grep -av -e ' date = ' -e ' total time' "$1"; }
same_report() {
  series "$root/usr/bin/kirveth" "$work/packaged" && series "$top/build/src/control/kirveth" "$work/built" &&
    grep -aq ' random number seed  =  4242 ' "$work/packaged/1000" &&
    diff <(without_clock "$work/packaged/1000") <(without_clock "$work/built/1000")
}
check "the packaged program's series equals the build tree's" same_report

# The menu entry starts the launcher, which starts the program in ~/KIRVETH (made when
# missing), in the home folder when that cannot be made, and in the current folder when the
# home folder does not exist (which is never made). The launcher is run with its program's
# path pointed into the unpacked root.
launcher() {
  local exec; exec=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/org.kirveth.kirveth.desktop")
  test -x "$root$exec" || return 1
  grep -q '^exec /usr/bin/kirveth "\$@"$' "$root$exec" || return 1
  sed "s|/usr/bin/kirveth|$root/usr/bin/kirveth|" "$root$exec" >"$work/launcher"
  mkdir -p "$work/home" "$work/blocked" && : >"$work/blocked/KIRVETH"
  # HOME:where the analysis file must be, both under $work ("." for the current folder).
  local n=0 c home where cwd
  for c in home:home/KIRVETH blocked:blocked missing:. blocked/KIRVETH:.; do
    n=$((n + 1)) cwd=$work/cwd$n home=$work/${c%%:*} where=${c#*:}
    case $where in .) where=$cwd ;; *) where=$work/$where ;; esac
    mkdir -p "$cwd"
    (cd "$cwd" && printf '201\n\n0\n\n\n' |
       HOME=$home sh "$work/launcher" --headless --seed 4242 >/dev/null) ||
      { echo "HOME=$home: the program failed"; return 1; }
    diff <(without_clock "$where/1000") <(without_clock "$work/built/1000") ||
      { echo "HOME=$home: no analysis file in $where"; return 1; }
  done
  [ ! -e "$work/missing" ] || { echo "the missing home folder was made"; return 1; }
}
check "the menu's launcher runs in ~/KIRVETH, else the home folder, else the current one" launcher

png_size() { od -An -tu1 -j16 -N8 "$1" | tr -s ' ' | sed 's/^ //'; }
check "a 64x64 PNG icon" test "$(png_size "$root/usr/share/icons/hicolor/64x64/apps/kirveth.png")" = "0 0 0 64 0 0 0 64"
check "a scalable icon" grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/kirveth.svg"

# Lintian on the source and the binary packages (the .changes): no errors and no warnings,
# with every tag shown down to the pedantic ones (those are listed, not refused).
lintian_clean() {
  local out
  out=$(lintian --fail-on error,warning -EviIL +pedantic \
          "build/package/kirveth_${debian_version}_$arch.changes" 2>&1) || { echo "$out"; return 1; }
  ! grep -E '^[EW]: ' <<<"$out"
}
check "lintian" lintian_clean
check "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/org.kirveth.kirveth.desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$root/usr/share/metainfo/org.kirveth.kirveth.metainfo.xml"
man_clean() {
  local page err
  for page in kirveth kirveth-batch; do
    err=$(MANWIDTH=80 man -l --warnings "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$err" ] || { echo "$page: $err"; return 1; }
    MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q 'EXIT STATUS' || return 1
  done
}
check "manual pages render without warnings" man_clean
# Every option that a program's --help lists is in its manual page (read from the page's
# source, where an option is written with \- and no rendering can hyphenate it).
page_names_options() {  # page_names_options PAGE COMMAND...: COMMAND --help against PAGE
  local page=$1 text options option missing=0; shift
  text=$(gzip -dc "$root/usr/share/man/man1/$page.1.gz" | sed 's/\\-/-/g')
  options=$("$@" --help | grep -o -e '--[a-z][a-z-]*' | sort -u)
  [ -n "$options" ] || { echo "$* --help lists no options"; return 1; }
  for option in $options; do
    grep -q -e "$option\\b" <<<"$text" || { echo "$page: $* $option is not in it"; missing=1; }
  done
  return $missing
}
pages_name_every_option() {
  page_names_options kirveth "$root/usr/bin/kirveth" &&
    page_names_options kirveth-batch "$root/usr/bin/kirveth-batch" &&
    page_names_options kirveth-batch "$root/usr/bin/kirveth-batch" merge
}
check "the manual pages name every option" pages_name_every_option

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
