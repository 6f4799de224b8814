#!/usr/bin/env bash
# The browser edition's tests: builds it (build-web/), then drives the page in Debian's
# headless Chromium against the native program in build/ (built here where the unit stage has
# not).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh dev "$@" >/dev/null
bash scripts/deps.sh web-test
bash scripts/web build
cd tests/web
node --test
