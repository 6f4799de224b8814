#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sources' own rules, checked in seconds: the C and C++ sources laid out as .clang-format
# says, every source, script and build file naming its licence in an SPDX line near its top,
# and every message of the sources in the catalogs' template and translated in each language. Arguments (the -D options of the other stages) are not used.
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

# The catalogs: po/kirveth.pot as the sources make it (scripts/pot.sh), and every language's
# catalog complete for it (each message translated, none fuzzy), so that a message added to the
# sources without its translations fails here.
pot=$(mktemp)
if ! bash scripts/pot.sh "$pot"; then
  echo "style: the catalogs' template could not be made (scripts/pot.sh)"
  failed=1
elif ! diff -q <(grep -v '^"POT-Creation-Date: ' "$pot") \
               <(grep -v '^"POT-Creation-Date: ' po/kirveth.pot) >/dev/null; then
  echo "style: po/kirveth.pot is not what the sources make: run bash scripts/pot.sh, then"
  echo "  msgmerge --update po/LANGUAGE.po po/kirveth.pot for each language, and translate"
  failed=1
fi
while read -r language; do
  catalog=po/$language.po
  if ! stats=$(msgfmt --check --statistics -o /dev/null "$catalog" 2>&1) ||
     grep -q -e untranslated -e fuzzy <<<"$stats"; then
    echo "style: $catalog: $stats"
    failed=1
  fi
  # The template's messages that the catalog does not translate (a fuzzy one is told above).
  if [ -s "$pot" ]; then
    lacking=$(msgmerge --quiet --no-fuzzy-matching "$catalog" "$pot" -o - |
      msgattrib --untranslated --no-obsolete |
      sed -n '/^msgid /{N; /^msgid ""\nmsgstr/d; p}' | sed -n '/^msgid /{s///p; b}; s/^"/  "/p')
    if [ -n "$lacking" ]; then
      echo "style: $catalog lacks translations of the sources' messages:"
      printf '  %s\n' "$lacking" | head -n 20
      failed=1
    fi
  fi
done < <(grep -v '^#' po/LINGUAS)
rm -f "$pot"

[ "$failed" -eq 0 ] && echo "style: every source laid out and licensed, every message translated"
exit "$failed"
