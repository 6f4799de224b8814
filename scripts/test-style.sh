#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sources' own rules and their linters, each said on a line of its own and any finding a
# failure:
#   - the C and C++ sources laid out as .clang-format says;
#   - every source, script and build file naming its licence in an SPDX line near its top;
#   - every message of the sources in the catalogs' template and translated in each language;
#   - shellcheck over every shell script git knows (scripts/, examples/, debian/tests, the
#     tests' scripts, .ci/run), found by the first line;
#   - ESLint (tests/lint/, installed from its lockfile by scripts/deps.sh style) over the
#     page (web/), its tests (tests/web), the benchmarks (bench/) and scripts/*.js;
#   - clang-tidy with the checks of tests/lint/clang-tidy.yaml over the programs' sources
#     (src/), from the compile commands of build-tidy/ (the tidy preset, configured only).
# Arguments (the -D options of the other stages) are not used.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$PWD
bash scripts/deps.sh style || exit 1
jobs=${KIRVETH_JOBS:-$(nproc)}
failed=0
fail() {
  echo "style: $*"
  failed=1
}

mapfile -d '' -t sources < <(git ls-files -z -- '*.cpp' '*.h' '*.c')
mapfile -t unformatted < <(printf '%s\0' "${sources[@]}" |
  xargs -0 clang-format --dry-run 2>&1 | grep -o '^[^:]*:[0-9]*:[0-9]*: warning' | cut -d: -f1 |
  sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
  fail "not as .clang-format lays them out (clang-format -i FILE...):"
  printf '  %s\n' "${unformatted[@]}"
fi

unlicensed=()
while IFS= read -r -d '' f; do
  head -n 3 "$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' || unlicensed+=("$f")
done < <(git ls-files -z -- '*.cpp' '*.h' '*.c' '*.js' '*.css' '*.html' '*.cmake' \
           '*CMakeLists.txt' '*.sh' 'scripts/*' 'examples/*' 'tests/lint/*.yaml')
if [ ${#unlicensed[@]} -gt 0 ]; then
  fail "no SPDX-License-Identifier line in the first three lines of:"
  printf '  %s\n' "${unlicensed[@]}"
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

# Shell scripts: the files whose first line starts sh or bash.
scripts=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && head -n 1 "$f" | grep -qE '^#!.*\b(ba)?sh\b' && scripts+=("$f")
done < <(git ls-files -z)
start=$SECONDS
if ! shellcheck -x "${scripts[@]}"; then
  fail "shellcheck found the above (mend it, or say why not with a # shellcheck disable= line)"
fi
echo "style: shellcheck over ${#scripts[@]} scripts, $((SECONDS - start)) s"

start=$SECONDS
if ! tests/lint/node_modules/.bin/eslint --config tests/lint/eslint.config.js --max-warnings 0 \
     web tests/web bench scripts tests/lint; then
  fail "ESLint found the above"
fi
echo "style: ESLint, $((SECONDS - start)) s"

# clang-tidy: every translation unit of the programs that git knows (not the generated ones).
start=$SECONDS
if cmake --preset tidy >/dev/null; then
  mapfile -t units < <(python3 - "$root" <<'EOF'
import json, subprocess, sys
root = sys.argv[1]
known = set(subprocess.run(["git", "ls-files", "src"], capture_output=True, text=True,
                           check=True).stdout.split())
for entry in json.load(open("build-tidy/compile_commands.json")):
    path = entry["file"]
    if path.startswith(root + "/") and path[len(root) + 1:] in known:
        print(path)
EOF
  )
  if ! printf '%s\n' "${units[@]}" |
       xargs -P "$jobs" -n 4 clang-tidy -p build-tidy --config-file=tests/lint/clang-tidy.yaml \
         --quiet 2> >(grep -v '^[0-9]* warnings\? \(and [0-9]* errors\? \)\?generated\.$' >&2); then
    fail "clang-tidy found the above"
  fi
  echo "style: clang-tidy over ${#units[@]} sources, $((SECONDS - start)) s"
else
  fail "cannot configure build-tidy/ for clang-tidy"
fi

[ "$failed" -eq 0 ] && echo "style: every source laid out, licensed and linted, every message translated"
exit "$failed"
