// SPDX-License-Identifier: GPL-3.0-or-later
#include "language/language.h"

#include <climits>
#include <clocale>
#include <string>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <unordered_map>
#else
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef KIRVETH_LOCALE_DIR
#define KIRVETH_LOCALE_DIR "/usr/share/locale"
#endif

namespace kirveth::language {
namespace {

std::string& Mark() {
  static std::string mark = ".";
  return mark;
}

}  // namespace

const std::string& DecimalMark() { return Mark(); }
void SetDecimalMark(const std::string& mark) { Mark() = mark.empty() ? "." : mark; }

#ifdef __EMSCRIPTEN__

// The page's side (web/page/language.js): the catalog of the language that it chose, read
// before the program starts, and that language's decimal mark. Each writes its text into
// `buf` when it fits in `size` bytes with its terminator, and returns the text's length in
// bytes (-1: the catalog has no translation of the message).
// clang-format off
EM_JS(int, page_translation, (const char* msgid, char* buf, int size), {
  const text = Module.page.translation(UTF8ToString(msgid));
  if (text === null) return -1;
  const n = lengthBytesUTF8(text);
  if (n < size) stringToUTF8(text, buf, size);
  return n;
});
EM_JS(int, page_decimal_mark, (char* buf, int size), {
  const text = Module.page.decimalMark();
  const n = lengthBytesUTF8(text);
  if (n < size) stringToUTF8(text, buf, size);
  return n;
});
// clang-format on

void Start() {
  char mark[8];
  const int n = page_decimal_mark(mark, sizeof mark);
  SetDecimalMark(n > 0 && n < static_cast<int>(sizeof mark) ? mark : ".");
}

void StartWith(const std::string&) { Start(); }

const char* Translate(const char* msgid) {
  if (!*msgid) return msgid;
  // Asked once a message: the page's answer is kept, keyed by the message's own address (the
  // messages are the program's string literals).
  static std::unordered_map<const char*, std::string> known;
  auto it = known.find(msgid);
  if (it == known.end()) {
    std::string text(256, '\0');
    int n = page_translation(msgid, text.data(), static_cast<int>(text.size()));
    if (n >= static_cast<int>(text.size())) {
      text.assign(static_cast<std::size_t>(n) + 1, '\0');
      n = page_translation(msgid, text.data(), static_cast<int>(text.size()));
    }
    text.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    it = known.emplace(msgid, n < 0 ? std::string(msgid) : text).first;
  }
  return it->second.c_str();
}

#else

namespace {

// The folder of the catalogs: beside the program where it runs from a build tree (which has
// them in locale/ beside it), else where the package installs them.
std::string CatalogFolder() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string dir(exe, static_cast<std::size_t>(n));
    const auto slash = dir.rfind('/');
    struct stat st;
    if (slash != std::string::npos) {
      dir = dir.substr(0, slash + 1) + "locale";
      if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    }
  }
  return KIRVETH_LOCALE_DIR;
}

}  // namespace

void Start() { StartWith(CatalogFolder()); }

void StartWith(const std::string& catalogs) {
  // The categories of the messages and their characters only, each on its own, so that a
  // locale that is not installed for another category takes nothing away from these. Where
  // the messages stay English (the C or POSIX locale, or C.UTF-8) the characters' category
  // stays C as well, so that what the program hands the window system (the caption's
  // property, in the locale's encoding) is what it always was: a locale that Xlib does not
  // know, such as C.UTF-8, gives the caption a type that other X clients cannot read.
  const char* messages = std::setlocale(LC_MESSAGES, "");
  const std::string name = messages ? messages : "C";
  if (name != "C" && name != "POSIX" && name.rfind("C.", 0) != 0) std::setlocale(LC_CTYPE, "");
  // The user's decimal mark is read, and the C locale's kept: every number that the program
  // reads or writes outside the lines shown (replies, files, options) keeps the point.
  if (std::setlocale(LC_NUMERIC, "")) {
    const char* point = std::localeconv()->decimal_point;
    SetDecimalMark(point ? point : ".");
  } else {
    SetDecimalMark(".");
  }
  std::setlocale(LC_NUMERIC, "C");
  bindtextdomain(kDomain, catalogs.c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");  // the kit draws UTF-8, whatever the locale's
  textdomain(kDomain);
}

// The empty message is the catalog's header, never a text of the program's.
const char* Translate(const char* msgid) { return *msgid ? dgettext(kDomain, msgid) : msgid; }

#endif

}  // namespace kirveth::language
