// SPDX-License-Identifier: GPL-3.0-or-later
// The language of the text that the program shows: the user's, through gettext's catalogs.
//
// Every text that the window (or the page) shows goes through _(), which marks a message for
// xgettext and gives its translation, or is marked with N_() and translated where it is
// shown. Text that others read (the analysis file, the per-run CSV, the JSON and the shard
// documents, kirveth-batch's outputs) never does: it keeps its English words everywhere.
// English is the messages themselves, so that in English, and in the C locale, every text
// stays as it was written, byte for byte.
#pragma once

#include <string>

namespace kirveth::language {

inline constexpr const char* kDomain = "kirveth";  // the catalogs' name: kirveth.mo

// Chooses the language once, first thing: on the desktop the locale's (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG, as gettext reads them), with the catalogs found beside the program when it
// runs from a build tree and where the package installs them otherwise; in the browser the
// page's. English where no catalog is found for it. The decimal mark of the numbers shown is
// the user's (LC_NUMERIC); every other number is read and written as the C locale does.
void Start();

// As Start, with the catalogs of the folder `catalogs` (LANG/LC_MESSAGES/kirveth.mo): for
// tests, which change the language's variables between calls.
void StartWith(const std::string& catalogs);

// The translation of `msgid` in the chosen language, or `msgid` itself. Keeps a printf format's
// arguments checked by the compiler against the English message.
const char* Translate(const char* msgid) __attribute__((format_arg(1)));

// The decimal mark of the numbers shown: "." in English and the C locale.
const std::string& DecimalMark();
void SetDecimalMark(const std::string& mark);

}  // namespace kirveth::language

// The conventional names of the two markers, which xgettext is told to read.
#define _(msgid) ::kirveth::language::Translate(msgid)
#define N_(msgid) msgid
