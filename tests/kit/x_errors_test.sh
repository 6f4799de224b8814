#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# X errors in a program with the real window under Xvfb: a BadWindow is passed over, another
# error said once, and the program goes on; ended without closegraph, it closes the window
# and writes every snapshot it took, exit 0.
# Usage: x_errors_test.sh PROBE
set -u
probe=$1
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- probe output:"; cat "$work/out"; echo "--- probe errors:"; cat "$work/err"; exit 1; }

# shellcheck source=tests/common/xvfb.sh
. "$(dirname "$0")/../common/xvfb.sh"
start_xvfb "$work" || exit 1
unset KIRVETH_HEADLESS SDL_VIDEODRIVER

KIRVETH_SNAPSHOTS="$work/shots" timeout 60 "$probe" </dev/null >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc"
grep -qx "went on after the X errors" "$work/out" || fail "the probe did not go on"
grep -q "X Error of failed request" "$work/err" && fail "Xlib's own handler saw an error"
[ "$(grep -c "^kirveth: X error: BadPixmap" "$work/err")" -eq 1 ] || fail "the BadPixmap not said once"
grep -q "BadWindow" "$work/err" && fail "the BadWindow was said"
[ -s "$work/shots/0010.png" ] || fail "the snapshots were not all written at exit: $(ls "$work/shots")"
find "$work/shots" -name '*part*' | grep -q . && fail "a partial snapshot was left"
echo "X errors test passed: BadWindow passed over, BadPixmap said, snapshots written at exit"
