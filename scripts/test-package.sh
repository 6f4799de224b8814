#!/usr/bin/env bash
# The Debian package as a user gets it: built with `bash scripts/package`, unpacked into a
# temporary root, its programs run from there (a short headless series with a fixed seed
# gives the same analysis file as the build tree's program, clock lines aside), the menu
# launcher started, and the package, desktop entry, metainfo and manual pages checked with
# Debian's own tools, the pages against the programs' help too. Builds the build tree (build/)
# first where the unit stage has not.
set -uo pipefail
cd "$(dirname "$0")/.."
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

check "the package's name" test "$(basename "$deb")" = "kirveth_${version}_$(dpkg --print-architecture).deb"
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
# missing). The launcher is run with its program's path pointed into the unpacked root.
launcher() {
  local exec; exec=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/org.kirveth.kirveth.desktop")
  test -x "$root$exec" || return 1
  grep -q '^exec /usr/bin/kirveth "\$@"$' "$root$exec" || return 1
  sed "s|/usr/bin/kirveth|$root/usr/bin/kirveth|" "$root$exec" >"$work/launcher"
  mkdir -p "$work/home"
  (cd / && printf '201\n\n0\n\n\n' | HOME=$work/home sh "$work/launcher" --headless --seed 4242 >/dev/null) &&
    diff <(without_clock "$work/home/KIRVETH/1000") <(without_clock "$work/built/1000")
}
check "the menu's launcher works in ~/KIRVETH" launcher

png_size() { od -An -tu1 -j16 -N8 "$1" | tr -s ' ' | sed 's/^ //'; }
check "a 64x64 PNG icon" test "$(png_size "$root/usr/share/icons/hicolor/64x64/apps/kirveth.png")" = "0 0 0 64 0 0 0 64"
check "a scalable icon" grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/kirveth.svg"

# Lintian: no errors and no warnings. Its informational tags are listed, not refused.
lintian_clean() {
  lintian --fail-on error,warning --display-level '>=warning' "$deb" 2>&1 | grep -v 'running with root privileges'
  test "${PIPESTATUS[0]}" -eq 0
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
