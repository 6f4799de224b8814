#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program in a real window under Xvfb, typed into with xdotool as a person would.
#   complete: "201", "2 4", "0", Return at the preview, Return at the summary: exit 0 and
#             the report is there.
#   close:    the window closed (its close message) while the runs go on: exit 0, no report.
#   interrupt: SIGINT the moment the window is shown (by INTERRUPTER, loaded into the
#             program): the program ends as when its window is closed, exit 0, no report.
# Usage: window_test.sh complete|close|interrupt KIRVETH X11_HELPER [INTERRUPTER]
set -u
mode=$1 prog=$2 helper=$3 interrupter=${4:-}
for tool in Xvfb xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
mkdir "$work/run"
xvfb_pid='' prog_pid=''
cleanup() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null && wait "$prog_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- program errors:"; cat "$work/err"
  echo "--- files:"; ls -l "$work/run"
  exit 1
}

# shellcheck source=tests/common/xvfb.sh
. "$(dirname "$0")/../common/xvfb.sh"
start_xvfb "$work" || exit 1
unset KIRVETH_HEADLESS KIRVETH_SNAPSHOTS KIRVETH_SCREEN SDL_VIDEODRIVER

preload=
[ "$mode" = interrupt ] && preload=$interrupter
(cd "$work/run" && LD_PRELOAD=$preload exec "$prog" </dev/null >"$work/out" 2>"$work/err") &
prog_pid=$!

running() { kill -0 "$prog_pid" 2>/dev/null; }

# The window's id once a window with a caption matching $1 exists.
find_window() {
  for _ in $(seq 300); do
    wid=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
    [ -n "$wid" ] && return 0
    running || return 1
    sleep 0.05
  done
  return 1
}

# Types one reply. A prompt drops what was typed before it appeared, so wait a little first.
reply() {
  sleep 0.6
  [ -n "$1" ] && xdotool type --delay 30 "$1"
  xdotool key Return
}

# Waits up to $1 seconds for the program to end; its exit status in $rc.
wait_end() {
  for _ in $(seq $(($1 * 20))); do running || break; sleep 0.05; done
  running && return 1
  wait "$prog_pid"; rc=$?
  prog_pid=
  return 0
}

if [ "$mode" = interrupt ]; then
  [ -f "$interrupter" ] || { echo "FAIL: no interrupter at '$interrupter'"; exit 1; }
  wait_end 20 || fail "the program did not end after the interrupt"
  [ "$rc" -eq 0 ] || fail "exit status $rc"
  [ -z "$(ls -A "$work/run")" ] || fail "files were left: $(ls -A "$work/run")"
  echo "window test passed: interrupted as the window was shown, exit 0"
  exit 0
fi

find_window '^Evolution in a Finite Population$' || fail "no window with the caption appeared"
# The window is linked to the desktop entry: its class is the entry's id, and it carries the
# program's 64 x 64 icon (here the copy beside the program in the build tree), not blank.
class=$(xprop -id "$wid" WM_CLASS)
[ "$class" = 'WM_CLASS(STRING) = "org.kirveth.kirveth", "org.kirveth.kirveth"' ] ||
  fail "the window's class: $class"
icon=$(xprop -id "$wid" -notype 32c _NET_WM_ICON | sed 's/^_NET_WM_ICON = //' | tr -d ' ' | tr ',' '\n')
{ [ "$(echo "$icon" | head -n 2 | tr '\n' ' ')" = "64 64 " ] && [ "$(echo "$icon" | wc -l)" -eq 4098 ] &&
  [ "$(echo "$icon" | tail -n +3 | grep -cv '^0$')" -gt 1000 ]; } ||
  fail "the window's icon: $(xprop -id "$wid" _NET_WM_ICON | head -n 1)"
xdotool mousemove --window "$wid" 300 300
xdotool windowfocus "$wid" 2>/dev/null
sleep 0.3

case "$mode" in
complete)
  reply 201
  reply "2 4"
  reply 0
  reply ""  # continue at the preview
  for _ in $(seq 600); do [ -e "$work/run/1000" ] && break; running || break; sleep 0.1; done
  [ -e "$work/run/1000" ] || fail "no report was written"
  # Return at the summary; again if it came before the prompt was up.
  for _ in $(seq 10); do
    reply ""
    wait_end 2 && break
  done
  [ -z "$prog_pid" ] || fail "the program did not end at the summary"
  [ "$rc" -eq 0 ] || fail "exit status $rc"
  grep -q "maximum number of generations  =  20000" "$work/run/1000" || fail "not the budget of 201"
  grep -q " fitness    22  12  11  = 100.0  102.0  104.0" "$work/run/1000" || fail "fitnesses"
  echo "window test passed: $(tr -d '\r' <"$work/run/1000" | tail -n 1)"
  ;;
close)
  reply 201
  reply "2 4"
  reply 2  # pauses of two seconds: the runs last long enough to be interrupted
  reply ""
  find_window '^fd' || fail "the runs did not begin"
  sleep 1
  running || fail "the program ended before the window was closed"
  "$helper" close "$wid" || fail "could not send the close"
  wait_end 10 || fail "the program did not end when its window was closed"
  [ "$rc" -eq 0 ] || fail "exit status $rc"
  [ -z "$(ls -A "$work/run")" ] || fail "files were left: $(ls -A "$work/run")"
  echo "window test passed: closed during the runs, exit 0, no report"
  ;;
*)
  echo "usage: window_test.sh complete|close KIRVETH X11_HELPER"
  exit 2
  ;;
esac
