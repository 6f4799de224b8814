#!/usr/bin/env bash
# The browser edition's tests: builds it (build-web/), then drives the page in Debian's
# headless Chromium against the native program, which scripts/test has built in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh web-test
bash scripts/web build
cd tests/web
node --test
