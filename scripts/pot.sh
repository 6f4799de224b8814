#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the catalogs' template from the sources, as xgettext reads them: the messages of the
# program (src/, marked with _() and N_()), of the page and its lesson (web/: the scripts'
# _() and the HTML's data-i18n, read by scripts/html-messages.js on node), and of the menu
# entry and the metainfo (packaging/). Writes po/kirveth.pot, or the file named. The
# translators' files po/LANGUAGE.po are brought up to it with msgmerge (see the README).
#   bash scripts/pot.sh [OUT.pot]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-po/kirveth.pot}
version=$(sed -n 's/^project(kirveth VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
its=
for rules in /usr/share/gettext*/its/metainfo.its; do [ -f "$rules" ] && its=$rules && break; done
[ -n "$its" ] || { echo "pot.sh: gettext's rules for metainfo files are not installed" >&2; exit 1; }

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
common=(--from-code=UTF-8 --add-comments=TRANSLATORS: --package-name=KIRVETH
        --package-version="$version" --copyright-holder="The KIRVETH developers"
        --msgid-bugs-address=https://www.example.org/kirveth/issues --output="$tmp")
mapfile -t program < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'web/*.cpp' | LC_ALL=C sort)
xgettext "${common[@]}" --language=C++ --keyword=_ --keyword=N_ "${program[@]}"
sed -i 's/charset=CHARSET/charset=UTF-8/' "$tmp"  # the sources' and the catalogs' own
mapfile -t page < <(git ls-files -- 'web/*.js' | LC_ALL=C sort)
xgettext "${common[@]}" --join-existing --language=JavaScript --keyword=_ "${page[@]}"
html=$(mktemp)
trap 'rm -f "$tmp" "$html"' EXIT
node scripts/html-messages.js web/index.html >"$html"
xgettext "${common[@]}" --join-existing --language=PO "$html"
xgettext "${common[@]}" --join-existing --language=Desktop packaging/org.kirveth.kirveth.desktop.in
xgettext "${common[@]}" --join-existing --its="$its" packaging/org.kirveth.kirveth.metainfo.xml.in
# The template's own header, as the catalogs of other free software have it.
sed -i -e '1s/.*/# The messages of KIRVETH, for its translators./' \
       -e '2s/.*/# Copyright (C) The KIRVETH developers/' \
       -e '4,5d' "$tmp"
mv "$tmp" "$out"
rm -f "$html"
trap - EXIT
