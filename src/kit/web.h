// SPDX-License-Identifier: GPL-3.0-or-later
// The web presenter: the browser edition's page (built with emscripten).
//   - display: the page's ?screen=WIDTHxHEIGHT, else the page's size when it loaded (a bad
//     ?screen= is said once on standard error); 16,777,216 colours;
//   - caption: the page's title, set to the latest caption before every wait and, during
//     the runs, at most every 250 ms; caret: a bar that the page draws over the canvas,
//     inverting it;
//   - keys: the page's keydown events (Enter, Backspace, printable characters), queued by
//     the page and dropped when a reply begins;
//   - closed: never (closing the tab ends everything at once);
//   - frames: the canvas is copied into the page's <canvas id="screen"> before every wait
//     for a key, every pause and every turn of the page; the program runs on the page's
//     thread (ASYNCIFY), so a reply, a pause and a turn suspend it and let the page paint;
//     during the runs the page gets a turn about every 16 ms (bgi_yield counts down) and
//     the canvas is copied at most every 33 ms;
//   - message box: a line of the page's status text;
//   - text: every line drawn and every reply, for the page's text of the console; of the
//     runs' headers the latest, handed over as the page gets a turn and before every wait;
//   - replies: the page's reply field holds at most the characters the reply takes.
#pragma once

#include <memory>

#include "kit/backend.h"

namespace kit::internal {

std::unique_ptr<Backend> make_web();

}  // namespace kit::internal
