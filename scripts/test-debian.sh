#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package in a fresh Debian system: a minimal root made with debootstrap (the
# host's release, from the mirror that the host's apt uses), in which piuparts installs and
# purges the package and checks that nothing is left behind, and autopkgtest runs the
# package's own tests (debian/tests) against the installed package.
#
# Uses the package in build/package when it is newer than every file of the tree (as
# `bash scripts/test-package.sh` leaves it), else builds it with `bash scripts/package`.
# The base system is kept as build/debroot/CODENAME.tgz and made again when older than a
# week (or when KIRVETH_DEBROOT_FRESH=1). Needs root (debootstrap, chroot) and the network.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
top=$PWD
if [ "$(id -u)" -ne 0 ]; then
  echo "debian: SKIPPED: debootstrap, piuparts and autopkgtest's chroot need root"
  exit 0
fi
bash scripts/deps.sh package-test || exit 1

passed=0 failed=0
result() {  # result NAME STATUS LOG: counts, and shows the log's end on a failure
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "debian: FAILED: $1 (the whole log: $3)" >&2
    tail -n 40 "$3" | sed 's/^/    /' >&2
  fi
}

dir=$top/build/debroot
mkdir -p "$dir"
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
pkg=$top/build/package
deb=$pkg/kirveth_${version}_$arch.deb
dsc=$pkg/kirveth_$version.dsc

# The package, unless the one built last is of the tree as it is now.
stale=1
if [ -f "$pkg/kirveth_${version}_$arch.changes" ] && [ -f "$deb" ] && [ -f "$dsc" ]; then
  # shellcheck disable=SC2016  # the script of sh -c, whose own $f and $0 these are
  newer=$(git ls-files -z --cached --others --exclude-standard |
            xargs -0 -r sh -c 'for f; do [ "$f" -nt "$0" ] && echo "$f"; done' \
              "$pkg/kirveth_${version}_$arch.changes" 2>/dev/null | head -n 1)
  [ -z "$newer" ] && stale=0
fi
if [ "$stale" = 1 ]; then
  bash scripts/package >/dev/null || { echo "debian: FAILED: bash scripts/package" >&2; exit 1; }
fi

# The host's release and the mirror its apt reads it from.
. /etc/os-release
suite=${VERSION_CODENAME:?the release has no code name}
mirror=$(apt-cache policy | awk -v s=" $suite/main " 'index($0, s) { print $2; exit }')
mirror=${mirror:-http://deb.debian.org/debian}

base=$dir/$suite.tgz
if [ "${KIRVETH_DEBROOT_FRESH:-0}" = 1 ] || [ -z "$(find "$base" -mtime -7 2>/dev/null)" ]; then
  rm -rf --one-file-system "$dir/root" "$base"
  start=$SECONDS
  if ! debootstrap --variant=minbase "$suite" "$dir/root" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
     ! tar --numeric-owner -C "$dir/root" -czf "$base.new" . 2>>"$dir/debootstrap.log"; then
    result "debootstrap $suite from $mirror" 1 "$dir/debootstrap.log"
    echo "debian: $passed passed, $failed failed"
    exit 1
  fi
  mv "$base.new" "$base"
  rm -rf --one-file-system "$dir/root"
  echo "debian: a minimal $suite from $mirror in $((SECONDS - start)) s"
fi

# piuparts: install, purge, and nothing of the package left behind.
piuparts --basetgz="$base" -m "$mirror" -d "$suite" --no-upgrade-test "$deb" \
  >"$dir/piuparts.log" 2>&1
status=$?
grep -q 'INFO: PASS: All tests\.' "$dir/piuparts.log" || status=1
result piuparts $status "$dir/piuparts.log"
[ "$status" -eq 0 ] && echo "debian: piuparts: $(grep -o 'PASS: All tests\.' "$dir/piuparts.log")"

# autopkgtest: the package's tests in a root of its own, unpacked from the same base, with
# /proc mounted for the time of the tests.
testbed=$dir/testbed
cleanup() {
  mountpoint -q "$testbed/proc" && umount "$testbed/proc"
  rm -rf --one-file-system "$testbed"
}
trap cleanup EXIT
cleanup
mkdir -p "$testbed"
tar -C "$testbed" -xzf "$base" && mount -t proc proc "$testbed/proc" &&
  autopkgtest -U "$deb" "$dsc" -- chroot "$testbed" >"$dir/autopkgtest.log" 2>&1
status=$?
result autopkgtest $status "$dir/autopkgtest.log"
[ "$status" -eq 0 ] && sed -n '/@@@@ summary/,$p' "$dir/autopkgtest.log" |
  grep -aE '^[a-z-]+ +(PASS|FAIL|SKIP)' | sed 's/^/debian: autopkgtest: /'

echo "debian: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
