// SPDX-License-Identifier: GPL-3.0-or-later
// The headless presenter: no window.
//   - display: KIRVETH_SCREEN=WIDTHxHEIGHT (default 640x480, said once on standard error when
//     not of that form), 65,536 colours;
//   - caption: none; caret: none;
//   - keys: a reply is one line of its input, taken key by key (LF, CR LF or a lone CR is
//     Enter; a byte 8 is Backspace); every line of text drawn goes to its output, a prompt
//     without its line end, and a reply follows its prompt as typed (unless a terminal
//     echoed it already);
//   - closed: at the end of its input;
//   - frames: nothing is shown; waits sleep, looking at closed() every 20 ms;
//   - message box: none (the text is on standard error).
#pragma once

#include <cstdio>
#include <memory>

#include "kit/backend.h"

namespace kit::internal {

std::unique_ptr<Backend> make_headless(std::FILE* in, std::FILE* out);

}  // namespace kit::internal
