#!/usr/bin/env bash
# The browser edition's tests: builds it (build-web/), then drives the page in Debian's
# headless Chromium against the native program, which scripts/test has built in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/web build
cd tests/web
# puppeteer-core, as the lockfile pins it, inside the project.
[ -f node_modules/puppeteer-core/package.json ] || npm ci --no-audit --no-fund --loglevel=error
node --test
