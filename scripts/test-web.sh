#!/usr/bin/env bash
# The browser edition's tests: builds it (build-web/), then drives the page in Debian's
# headless Chromium and then Firefox ESR against the native program in build/ (built here
# where the unit stage has not).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh dev "$@" >/dev/null
bash scripts/deps.sh web-test
bash scripts/web build
cd tests/web
# Both browsers, whichever fails.
status=0
for browser in chromium firefox; do
  echo "browser tests in $browser"
  KIRVETH_BROWSER=$browser node --test || status=1
done
exit $status
