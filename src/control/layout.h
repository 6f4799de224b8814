// SPDX-License-Identifier: GPL-3.0-or-later
// Window start-up: the client size, position, text size and panel constants chosen from the
// display, once per execution.
#pragma once

#include <cstdint>

#include "kit/graphics.h"

namespace kirveth {

struct Layout {
  std::int32_t MaxColors = 0;  // colours the display shows at once
  std::int16_t demotext = 0;   // console character size, always negative
  std::int16_t top1 = 0;       // top row of the upper panel position
  std::int16_t top2 = 0;       // top row of the lower panel position
  std::int16_t height = 0;     // panel height
  std::int16_t width = 0;      // panel width, equal to the client width
};
extern Layout layout;

// The choices for a display of x by y pixels with `colors` colours.
void ChooseLayout(std::int16_t x, std::int16_t y, std::int32_t colors, kit::bgi_initdata& init,
                  Layout& out);

// Measures the display, fills `layout`, opens the window. If it cannot be opened, shows
// "BGIWIN Error" with the kit's text and returns false (the program ends with status 1).
bool init();

}  // namespace kirveth
