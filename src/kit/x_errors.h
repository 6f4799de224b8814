// SPDX-License-Identifier: GPL-3.0-or-later
// X errors on the window's connections: said, never the end of the program.
#pragma once

namespace kit::internal {

// Puts the kit's handler of X errors in place of Xlib's, which ends the process. Called on
// the window's thread before SDL opens its connections, so that SDL's own handler, which it
// puts in front while its driver runs, passes errors on to this one rather than to Xlib's.
void handle_x_errors();

}  // namespace kit::internal
