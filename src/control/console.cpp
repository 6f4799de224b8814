#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "graphics.h"

namespace kirveth {

Console console;

namespace {

// One line: format (cut at 139 characters), draw, read a reply if asked, move down.
int print_line(bool empty_reply_ends, int nlines, const char* fmt, std::va_list args) {
  char line[140];
  if (std::vsnprintf(line, sizeof line, fmt, args) < 0) line[0] = '\0';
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
  std::va_list args;
  va_start(args, fmt);
  try {
    const int n = print_line(true, nlines, fmt, args);
    va_end(args);
    return n;
  } catch (...) {
    va_end(args);
    throw;
  }
}

int gpf5(int nlines, const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  try {
    const int n = print_line(false, nlines, fmt, args);
    va_end(args);
    return n;
  } catch (...) {
    va_end(args);
    throw;
  }
}

}  // namespace kirveth
