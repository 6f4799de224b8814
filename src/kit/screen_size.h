// SPDX-License-Identifier: GPL-3.0-or-later
// A display size, WIDTHxHEIGHT: the one reading of it for --screen, KIRVETH_SCREEN and the
// web page's ?screen=.
#pragma once

#include <string>

namespace kit {

// The displays that the program lays its window out for: from the smallest it knows, whose
// window it fits, to the largest a size in the kit can be.
inline constexpr int kScreenMinWidth = 640, kScreenMinHeight = 480, kScreenMax = 32767;

enum class ScreenSize {
  Valid,       // w and h are set
  NotASize,    // not digits, then 'x' or 'X', then digits, with nothing else
  OutOfRange,  // a size, but outside kScreenMinWidth x kScreenMinHeight to kScreenMax
};

// Reads `text` (null reads as not a size); w and h are set only when Valid.
ScreenSize parse_screen(const char* text, int& w, int& h);

// What is wrong with `text`, to follow it in a message: "is not WIDTHxHEIGHT" or "is outside
// the displays from 640x480 to 32767x32767"; empty when it is a valid size.
std::string screen_problem(const char* text);

}  // namespace kit
