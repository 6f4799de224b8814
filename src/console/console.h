// SPDX-License-Identifier: GPL-3.0-or-later
// The text console drawn in the graphics window: formatted lines, prompts and replies.
#pragma once

#include <cstdint>

namespace kirveth {

// How the program goes on after a screen that asks the user: on to its next step, back to
// the dialogue, or to its end (exit status 0). Returned up to main, which acts on it.
enum class Next { GoOn, Restart, Quit };

// Thrown where a reply deep inside a prompt ends the program (an empty reply to gpf4, the
// window closed while a reply was awaited); main closes the graphics and returns `status`.
struct EndProgram {
  int status = 0;
};

struct Console {
  std::int16_t xp = 10;      // left edge of the next line
  std::int16_t yp = 4;       // top of the next line; moved down after each line
  std::int16_t noinput = 0;  // 1 when the last reply read by gpf5 was empty
  char bu[40] = {};          // the last reply, zero-terminated

  // Back to the top-left corner, where every screen's first line goes.
  void home() {
    xp = 10;
    yp = 4;
  }
};
extern Console console;

// Formats a line (at most 139 bytes of UTF-8; a longer line is cut where a character begins,
// and its floating-point numbers show the user's decimal mark: see language/shown_format.h),
// draws it at (xp, yp) and moves yp down |nlines| lines of textheight("H"). With nlines < 0 the
// line is a prompt and a reply is read into bu. gpf4 ends the program (EndProgram{0}) on an empty
// reply; gpf5 sets noinput instead. Both end the program when the window is closed while they wait.
// Return the number of characters formatted.
int gpf4(int nlines, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int gpf5(int nlines, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kirveth
