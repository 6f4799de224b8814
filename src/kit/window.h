// SPDX-License-Identifier: GPL-3.0-or-later
// The window presenter: an SDL2 window (built with KIRVETH_WINDOW).
//   - display: the desktop's resolution and colour count; no display (or only SDL's
//     invisible drivers) is an error;
//   - caption: yes; caret: an inverted bar, drawn over the canvas's copy;
//   - keys: typed into the window (text input; Enter, Backspace, Tab, Escape);
//   - closed: the close button;
//   - frames: all of SDL runs on a thread of its own, which presents the canvas when it
//     changed, at most every 33 ms and once more after the changes stop, asking the drawing
//     thread for a frame (DrawingLog::ask_for_frame) while drawing is logged; the drawing
//     thread pays no event pump and no present per generation;
//   - message box: SDL's simple message box.
#pragma once

#include <memory>

#include "kit/backend.h"

namespace kit::internal {

std::unique_ptr<Backend> make_window();

}  // namespace kit::internal
