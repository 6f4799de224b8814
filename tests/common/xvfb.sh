# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the window tests: starts Xvfb on a display number it picks itself (-displayfd,
# so that tests running at the same time never share or steal a display), waits until its
# socket is there, and exports DISPLAY. Sets xvfb_pid; the caller kills it when done.
# Usage: start_xvfb WORK_DIR   (returns 1, with Xvfb's log shown, when none could be started)
start_xvfb() {
  local work=$1 n=
  # -noreset: without it the server resets whenever its last client leaves (an xdotool
  # search while the program under test is still starting), and a connection made during the
  # reset is refused: the program then finds no display.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    n=$(head -n 1 "$work/display" 2>/dev/null)
    [ -n "$n" ] && [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    n=
    sleep 0.05
  done
  if [ -z "$n" ]; then
    echo "FAIL: no Xvfb could be started"
    cat "$work/xvfb.log"
    return 1
  fi
  export DISPLAY=":$n"
}
