#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sources' own rules, checked in seconds: the C and C++ sources laid out as .clang-format
# says, and every source, script and build file naming its licence in an SPDX line near its
# top. Arguments (the -D options of the other stages) are not used.
set -uo pipefail
cd "$(dirname "$0")/.."
failed=0

unformatted=$(git ls-files -z -- '*.cpp' '*.h' '*.c' |
  xargs -0 clang-format --dry-run 2>&1 | grep -o '^[^:]*:[0-9]*:[0-9]*: warning' | cut -d: -f1 | sort -u)
if [ -n "$unformatted" ]; then
  echo "style: not as .clang-format lays them out (clang-format -i FILE...):"
  printf '  %s\n' $unformatted
  failed=1
fi

unlicensed=()
while IFS= read -r -d '' f; do
  head -n 3 "$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' || unlicensed+=("$f")
done < <(git ls-files -z -- '*.cpp' '*.h' '*.c' '*.js' '*.css' '*.html' '*.cmake' \
           '*CMakeLists.txt' '*.sh' 'scripts/*' 'examples/*')
if [ ${#unlicensed[@]} -gt 0 ]; then
  echo "style: no SPDX-License-Identifier line in the first three lines of:"
  printf '  %s\n' "${unlicensed[@]}"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "style: every source laid out and licensed"
exit "$failed"
