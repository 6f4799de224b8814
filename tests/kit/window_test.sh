#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real window under Xvfb: opens with the chosen size and caption, shows the canvas,
# takes text typed with xdotool through bgi_getstring, and sees the close through bgi_yield.
# Usage: window_test.sh PROBE X11_HELPER
set -u
probe=$1 helper=$2
for tool in Xvfb xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
xvfb_pid='' probe_pid=''
cleanup() {
  [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- probe output:"; cat "$work/out"; echo "--- probe errors:"; cat "$work/err"; exit 1; }

# shellcheck source=tests/common/xvfb.sh
. "$(dirname "$0")/../common/xvfb.sh"
start_xvfb "$work" || exit 1
unset KIRVETH_HEADLESS KIRVETH_SNAPSHOTS SDL_VIDEODRIVER

"$probe" </dev/null >"$work/out" 2>"$work/err" &
probe_pid=$!

# Waits until the probe's output has $1 lines.
lines() {
  for _ in $(seq 200); do
    [ "$(wc -l <"$work/out")" -ge "$1" ] && return 0
    kill -0 "$probe_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

wid=
for _ in $(seq 200); do
  wid=$(xdotool search --name '^Evolution in a Finite Population$' 2>/dev/null | head -n 1)
  [ -n "$wid" ] && break
  sleep 0.05
done
[ -n "$wid" ] || fail "no window with the caption appeared"
lines 1 || fail "the probe did not report its window"
grep -qx 'client 1002x600 colours 16777216 demotext -32' "$work/out" || fail "wrong layout"

info=$(xwininfo -id "$wid")
echo "$info" | grep -q 'Width: 1002' || fail "window width: $info"
echo "$info" | grep -q 'Height: 600' || fail "window height: $info"
echo "$info" | grep -q 'Absolute upper-left X: *10$' || fail "window x: $info"
echo "$info" | grep -q 'Absolute upper-left Y: *42$' || fail "window y: $info"

xdotool mousemove --window "$wid" 300 300
xdotool windowfocus "$wid" 2>/dev/null
sleep 0.3
xdotool type --delay 20 '300'
xdotool key Return
lines 2 || fail "the first reply did not arrive"
sed -n 2p "$work/out" | grep -qx 'reply \[300\] noinput 0' || fail "first reply"

xdotool type --delay 20 '99'  # before the second prompt: dropped
sleep 1.8
xdotool type --delay 20 '12'
xdotool key BackSpace
xdotool type --delay 20 '3'
xdotool key Return
lines 3 || fail "the second reply did not arrive"
sed -n 3p "$work/out" | grep -qx 'reply \[13\] noinput 0' || fail "second reply"

# The canvas is shown: the prompts, replies and the panel frame are dark pixels.
for _ in $(seq 40); do
  xdotool search --name '^waiting for the close$' >/dev/null 2>&1 && break
  sleep 0.05
done
xdotool search --name '^waiting for the close$' >/dev/null || fail "the caption was not replaced"
sleep 0.3
dark=$("$helper" dark "$wid")
[ "${dark:-0}" -gt 2000 ] || fail "the window does not show the canvas ($dark dark pixels)"
# Among them the 500 x 80 block drawn while the probe only yields: fresh frames are shown.
[ "${dark:-0}" -gt 40000 ] || fail "the drawing after the last reply is not shown ($dark dark pixels)"

"$helper" close "$wid" || fail "could not send the close"
for _ in $(seq 100); do kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.05; done
wait "$probe_pid"; rc=$?
probe_pid=
[ "$rc" -eq 0 ] || fail "probe exit status $rc"
grep -q '^closed after [0-9]* yields$' "$work/out" || fail "bgi_yield did not report the close"
echo "window test passed ($dark dark pixels shown)"
