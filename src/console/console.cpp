// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/console.h"

#include <cstdarg>
#include <cstring>

#include "kit/graphics.h"
#include "language/shown_format.h"

namespace kirveth {

Console console;

namespace {

using Line = char[140];  // 139 characters and the terminator

// Formats into `line`, cut safely at its end, with the numbers in the user's convention.
void format(Line& line, const char* fmt, std::va_list args) {
  language::FormatShownV(line, sizeof line, fmt, args);
}

// Draws the line, reads a reply if asked, moves down; returns the line's length.
int print_line(bool empty_reply_ends, int nlines, const Line& line) {
  const int length = static_cast<int>(std::strlen(line));
  kit::outtextxy(console.xp, console.yp, line);
  long lines = nlines;
  if (lines < 0) {
    kit::moveto(console.xp + kit::textwidth(line), console.yp);
    const int got = kit::bgi_getstring(1, console.bu, sizeof console.bu);
    // The window closed while the reply was awaited ends the program as a closed window
    // does everywhere else; an empty reply ends it where the caller asks so.
    if (got < 0) throw EndProgram{0};
    if (empty_reply_ends) {
      if (got == 0) throw EndProgram{0};
    } else {
      console.noinput = got == 0 ? 1 : 0;
    }
    lines = -lines;
  }
  long y = console.yp + lines * kit::textheight("H");
  if (y > INT16_MAX) y = INT16_MAX;  // far below the window, where it stays
  console.yp = static_cast<std::int16_t>(y);
  return length;
}

}  // namespace

int gpf4(int nlines, const char* fmt, ...) {
  Line line;
  std::va_list args;
  va_start(args, fmt);
  format(line, fmt, args);
  va_end(args);
  return print_line(true, nlines, line);
}

int gpf5(int nlines, const char* fmt, ...) {
  Line line;
  std::va_list args;
  va_start(args, fmt);
  format(line, fmt, args);
  va_end(args);
  return print_line(false, nlines, line);
}

}  // namespace kirveth
