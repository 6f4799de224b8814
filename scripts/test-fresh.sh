#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A fresh Debian 12 machine: a minimal root made with debootstrap (--variant=minbase) from the
# Debian mirror, the repository's files copied into it, and there, as root, with /proc
# mounted and no display:
#   - `bash scripts/run --headless` with replies on standard input writes the analysis file;
#   - `bash scripts/package` writes the .deb, which then installs with apt-get and runs;
#   - `bash scripts/web build` builds the page.
# Each command installs what it needs itself, so a package missing from its group in
# scripts/deps.sh fails here. The root is made anew every time and removed afterwards (its
# downloads too): nothing is cached. It takes long (the downloads and three builds), so the
# full run leaves it out: `bash scripts/test fresh`.
#
# Needs root and debootstrap. KIRVETH_FRESH_MIRROR: the Debian mirror (default
# http://deb.debian.org/debian). KIRVETH_JOBS: parallel jobs of each build (default: all).
# Arguments that begin with -D are not used: the commands proved here take none.
set -euo pipefail
cd "$(dirname "$0")/.."
mirror=${KIRVETH_FRESH_MIRROR:-http://deb.debian.org/debian}
jobs=${KIRVETH_JOBS:-$(nproc)}

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh: needs root (debootstrap, chroot)" >&2
  exit 1
fi
command -v debootstrap >/dev/null || { echo "fresh: debootstrap is missing (scripts/deps.sh test)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/var/tmp}/kirveth-fresh.XXXXXX")
root=$work/root
cleanup() {
  if mountpoint -q "$root/proc"; then umount "$root/proc" || umount -l "$root/proc"; fi
  # Only once nothing is mounted inside any more.
  if ! grep -q " $root/" /proc/mounts; then rm -rf "$work"; fi
}
trap cleanup EXIT

step() {  # step NAME: prints the time since the previous step
  local now=$SECONDS
  echo "fresh: $1 $((now - ${last:-$now})) s" >&2
  last=$now
}
last=$SECONDS

debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -n 30 "$work/debootstrap.log" >&2
  echo "fresh: debootstrap failed" >&2
  exit 1
}
step "debootstrap"
# Name resolution as the host has it; no service started by a package's scripts.
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
mount -t proc proc "$root/proc"

# The repository's files as committed or changed in the work tree, without any build tree.
mkdir -p "$root/src/kirveth"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$root/src/kirveth"

inside() {  # inside COMMAND: runs a shell command in the root, in the copy, as CI runs it
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 CI=true KIRVETH_JOBS="$jobs" \
    /bin/bash -c "cd /src/kirveth && $1"
}
fail() {
  echo "fresh: FAILED: $1" >&2
  exit 1
}

# The program, headless: one short series (201: 200 sites, 20,000 generations), the summary
# closed with Return. The analysis file is 1000 in the top folder, where scripts/run runs it.
inside "printf '201\n\n0\n\n\n' | bash scripts/run --headless --seed 4242 >run.out 2>run.err" ||
  { tail -n 30 "$root/src/kirveth/run.err" >&2; fail "bash scripts/run --headless"; }
report=$root/src/kirveth/1000
[ -s "$report" ] || fail "no analysis file from bash scripts/run"
grep -aq ' random number seed  =  4242 ' "$report" || fail "the analysis file does not name the seed"
[ "$(tail -c 1 "$report")" = k ] || fail "the analysis file is incomplete"
[ ! -e "$root/src/kirveth/build/bench" ] || fail "the run built the benchmarks"
[ ! -e "$root/src/kirveth/build/tests" ] || fail "the run built the tests"
step "bash scripts/run --headless"

deb=$(inside "bash scripts/package 2>package.err") ||
  { tail -n 30 "$root/src/kirveth/package.err" >&2; fail "bash scripts/package"; }
[ -f "$root/src/kirveth/$deb" ] || fail "bash scripts/package wrote no .deb ($deb)"
step "bash scripts/package ($deb)"
inside "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o Dpkg::Use-Pty=0 \
          --no-install-recommends ./$deb >/dev/null && cd /tmp &&
        printf '201\n\n0\n\n\n' | kirveth --headless --seed 4242 >/dev/null && test -s 1000 &&
        kirveth-batch --seed 12345 --generations 20000 >/dev/null" ||
  fail "the .deb does not install and run"
step "the .deb installed and run"

inside "bash scripts/web build >web.out 2>web.err" ||
  { tail -n 30 "$root/src/kirveth/web.err" >&2; fail "bash scripts/web build"; }
{ [ -s "$root/src/kirveth/build-web/site/index.html" ] && ls "$root"/src/kirveth/build-web/site/*.wasm >/dev/null; } ||
  fail "bash scripts/web build made no page"
step "bash scripts/web build"
echo "fresh: passed" >&2
